#pragma once
// The command line of the audit tool and the landblock key conversion.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "audit/landblock_key.hpp"
#include "run/error_report.hpp"

namespace tools {

// The command line's defaults, declared once: the Cli below, the parser and its help texts
// all take them from here.
namespace cli_defaults {
inline constexpr std::string_view kPortalDat = "/home/tolvern/ac_base_dats/client_portal.dat";
inline constexpr std::string_view kCellDat = "/home/tolvern/ac_base_dats/client_cell_1.dat";
inline constexpr std::string_view kLandblock = "0xA9B4";
inline constexpr std::uint32_t kTile = 64;
inline constexpr std::uint32_t kCols = 10;
}  // namespace cli_defaults

struct Cli {
  std::filesystem::path portal_dat{cli_defaults::kPortalDat};
  std::filesystem::path cell_dat{cli_defaults::kCellDat};
  std::string landblock{cli_defaults::kLandblock};
  std::filesystem::path out;
  std::optional<std::filesystem::path> contact_sheet;
  std::uint32_t tile = cli_defaults::kTile;
  std::uint32_t cols = cli_defaults::kCols;
};

// Parses the command line. The help goes to standard output and a command-line error to
// standard error; in both cases the process's exit status is returned instead of a Cli.
[[nodiscard]] std::expected<Cli, int> parse_cli(int argc, const char* const* argv);

}  // namespace tools
