/*
 * Parses the landblock list into ascending, distinct 16-bit keys, and formats the warning for
 * listed keys that had to be skipped. The text is split on commas; each item is a key or a
 * low-high range. Every key in an item is marked in a 65536-entry table, which is then read back
 * in order. Keys typed above 0xFFFF add a warning naming the low 16 bits used.
 */
#include "world/landblock_list.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "audit/landblock_key.hpp"

namespace world {

namespace {

tools::Failure list_failure(std::string_view text, std::vector<std::string> causes) {
  return tools::Failure{fmt::format("parse landblock list '{}'", text), std::move(causes)};
}

}  // namespace

[[nodiscard]] std::expected<LandblockSelection, tools::Failure> parse_landblock_list(std::string_view text) {
  LandblockSelection selection;
  if (text == "all") {
    selection.all = true;
    return selection;
  }
  // One bit per key: duplicates and overlapping ranges collapse, and the keys come out
  // ascending.
  std::vector<bool> chosen(0x10000, false);
  // `start` is the offset of the current item; after each item it moves past that item's comma.
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // "1,,2", ",1" and "1," all fail here; "all" is accepted only as the whole text.
    if (item.empty()) {
      return std::unexpected(list_failure(
          text, {"an empty item (two commas in a row, or a comma at either end)"}));
    }
    // A key never holds '-', so the first one separates a range's ends.
    const std::size_t dash = item.find('-');
    // With no dash, `first` is the whole item and `last` equals it, so a single key is a one-key
    // range. For "10-20", first is "10" and last is "20".
    const std::string_view first = item.substr(0, dash);
    const std::string_view last = dash == std::string_view::npos ? first : item.substr(dash + 1);
    auto low = tools::parse_landblock_key(first);
    if (!low) {
      std::vector<std::string> causes{fmt::format("key '{}': {}", first, low.error().message)};
      causes.insert(causes.end(), low.error().causes.begin(), low.error().causes.end());
      return std::unexpected(list_failure(text, std::move(causes)));
    }
    auto high = tools::parse_landblock_key(last);
    if (!high) {
      std::vector<std::string> causes{fmt::format("key '{}': {}", last, high.error().message)};
      causes.insert(causes.end(), high.error().causes.begin(), high.error().causes.end());
      return std::unexpected(list_failure(text, std::move(causes)));
    }
    const std::string_view ends[] = {first, last};
    // Only the ends actually typed are checked, so a single key warns once, not twice.
    for (std::size_t e = 0; e < (dash == std::string_view::npos ? 1u : 2u); ++e) {
      const std::string_view key = ends[e];
      const auto value = tools::parse_landblock_value(key);
      // The value is compared before truncation: "0x10005" warns, and 0x0005 is the key used.
      if (value && *value > 0xFFFF) {
        selection.warnings.push_back(fmt::format(
            "warning: landblock key '{}' is above 0xFFFF: 0x{:04X} (its low 16 bits, as "
            "quorvane-tools reads --landblock) is audited",
            key, *value & 0xFFFF));
      }
    }
    // Checked only after both ends parse, so "20-10" fails here, while "x-10" already failed on
    // its key.
    if (*low > *high) {
      return std::unexpected(list_failure(
          text, {fmt::format("range '{}' runs backwards: 0x{:04X} is above 0x{:04X}", item, *low,
                             *high)}));
    }
    // `k` is 32-bit so that the loop ends when `high` is 0xFFFF; a 16-bit counter would wrap to 0
    // and never pass it.
    for (std::uint32_t k = *low; k <= *high; ++k) chosen[k] = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (std::uint32_t k = 0; k < 0x10000; ++k)
    if (chosen[k]) selection.keys.push_back(static_cast<std::uint16_t>(k));
  return selection;
}

std::string skipped_keys_warning(const std::vector<std::uint16_t>& keys) {
  constexpr std::size_t kRangesNamed = 8;
  std::string named;
  std::size_t ranges = 0;
  // Each pass consumes one run of consecutive keys and counts it in `ranges`.
  for (std::size_t i = 0; i < keys.size(); ++ranges) {
    std::size_t j = i;
    while (j + 1 < keys.size() && keys[j + 1] == keys[j] + 1) ++j;
    if (ranges < kRangesNamed) {
      named += fmt::format("{}0x{:04X}", ranges == 0 ? "" : ", ", keys[i]);
      if (j > i) named += fmt::format(" to 0x{:04X}", keys[j]);
    }
    i = j + 1;
  }
  // With 10 ranges, the first eight are named and " and 2 more ranges" is appended.
  if (ranges > kRangesNamed) named += fmt::format(" and {} more ranges", ranges - kRangesNamed);
  return fmt::format("warning: the cell archive holds nothing for {} listed landblock{}, skipped: {}",
                     keys.size(), keys.size() == 1 ? "" : "s", named);
}

}  // namespace world
