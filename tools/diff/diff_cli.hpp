#pragma once
// The command line of quorvane-diff.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "diff/world_diff.hpp"

namespace diff {

// The kinds --fail-on names: one flag per surface kind and per landblock kind.
struct FailOn {
  std::array<bool, kSurfaceChangeKinds> surface{};
  std::array<bool, kLandblockChangeKinds> landblock{};
  bool any() const;
};

// "surface.KIND", "landblock.KIND" or "any", separated by commas; the error names the first
// item that is none of them.
[[nodiscard]] std::expected<FailOn, std::string> parse_fail_on(std::string_view text);

// Whether the comparison found a change of a kind in `fail_on`.
bool gate_trips(const WorldDiff& diff, const FailOn& fail_on);

struct DiffCli {
  std::filesystem::path old_db;
  std::filesystem::path new_db;
  std::optional<std::filesystem::path> json;
  std::optional<std::filesystem::path> report;
  FailOn fail_on;
  bool quiet = false;
};

// Parses the command line. The help and the version go to standard output and a
// command-line error to standard error; then the process's exit status is returned instead.
[[nodiscard]] std::expected<DiffCli, int> parse_diff_cli(int argc, const char* const* argv);

const char* diff_version();

// The exit status when a --fail-on kind was found.
inline constexpr int kGateExit = 3;

}  // namespace diff
