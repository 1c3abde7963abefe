#pragma once
// The command line of quorvane-world.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace world {

struct WorldCli {
  std::filesystem::path portal_dat;
  std::filesystem::path cell_dat;
  std::filesystem::path db;
  std::string landblocks = "all";
  std::optional<std::filesystem::path> docs;
  std::optional<std::filesystem::path> gallery;
  std::optional<std::filesystem::path> corrections;  // a review's corrections file
  std::uint32_t tile = 64;
  std::uint32_t threads = 0;  // 0: one per core
  bool quiet = false;
  // No archives given: the gallery is written again from the existing database at `db`.
  bool gallery_from_db = false;
};

// Parses the command line. The help and the version go to standard output and a
// command-line error to standard error; then the process's exit status is returned instead.
[[nodiscard]] std::expected<WorldCli, int> parse_world_cli(int argc, const char* const* argv);

// The version that --version prints and the database records.
const char* world_version();

}  // namespace world
