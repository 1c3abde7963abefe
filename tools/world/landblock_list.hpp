#pragma once
// The --landblocks list: `all`, or keys and inclusive ranges separated by commas.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "run/error_report.hpp"

namespace world {

struct LandblockSelection {
  bool all = false;
  std::vector<std::uint16_t> keys;  // ascending, each once (empty when `all`)
  // One line per key written above 0xFFFF, naming it as typed and the key used.
  std::vector<std::string> warnings;
};

// Each key is converted as quorvane-tools converts its --landblock; a range's ends are
// keys, the first not above the second.
[[nodiscard]] std::expected<LandblockSelection, tools::Failure> parse_landblock_list(std::string_view text);

// The one line naming the listed keys (ascending, not empty) that the cell archive holds
// nothing for, left out of the run: consecutive keys as one range, the first eight ranges
// named and the rest counted. "warning: the cell archive holds nothing for 257 listed
// landblocks, skipped: 0x0100 to 0x01FF, 0x0300".
std::string skipped_keys_warning(const std::vector<std::uint16_t>& keys);

}  // namespace world
