// The --landblocks parser against the list's rules restated: items separated by commas, each
// a key or a range of two keys split at its first '-', every key read as quorvane-tools reads
// --landblock. The keys chosen are the union of the items, ascending, each once; each key
// written above 0xFFFF gets one warning naming it as typed and the key used.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fuzz/fuzz_input.hpp"
#include "audit/landblock_key.hpp"
#include "world/landblock_list.hpp"

namespace {

struct Expected {
  bool ok = true;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::vector<std::string> warnings;
};

Expected restate(std::string_view text) {
  Expected e;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = comma == std::string_view::npos ? text.substr(start)
                                                                   : text.substr(start, comma - start);
    if (item.empty()) return {false, {}, {}};
    const std::size_t dash = item.find('-');
    std::vector<std::string_view> ends{item.substr(0, dash)};
    if (dash != std::string_view::npos) ends.push_back(item.substr(dash + 1));
    std::uint32_t keys[2] = {0, 0};
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const auto key = tools::parse_landblock_key(ends[i]);
      if (!key) return {false, {}, {}};
      keys[i] = *key;
    }
    if (ends.size() == 1) keys[1] = keys[0];
    for (const std::string_view end : ends) {
      const auto value = tools::parse_landblock_value(end);
      FUZZ_CHECK(value.has_value());  // it read as a key
      if (*value > 0xFFFF) {
        e.warnings.push_back(fmt::format("warning: landblock key '{}' is above 0xFFFF: 0x{:04X} (its low 16 bits, as quorvane-tools reads --landblock) is audited", end, *value & 0xFFFF));
      }
    }
    if (keys[0] > keys[1]) return {false, {}, {}};
    e.ranges.emplace_back(keys[0], keys[1]);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto got = world::parse_landblock_list(text);
  if (text == "all") {
    FUZZ_CHECK(got && got->all && got->keys.empty() && got->warnings.empty());
    return 0;
  }
  Expected want = restate(text);
  if (!want.ok) {
    FUZZ_CHECK(!got.has_value());
    FUZZ_CHECK(got.error().message == fmt::format("parse landblock list '{}'", text));
    FUZZ_CHECK(!got.error().causes.empty() && !got.error().causes[0].empty());
    return 0;
  }
  FUZZ_CHECK(got.has_value());
  FUZZ_CHECK(!got->all);
  FUZZ_CHECK(got->warnings == want.warnings);
  // The union of the ranges, walked in order beside the keys.
  std::sort(want.ranges.begin(), want.ranges.end());
  std::size_t k = 0;
  std::uint32_t next = 0;  // keys below this are already matched
  for (const auto& [low, high] : want.ranges) {
    for (std::uint32_t key = std::max(low, next); key <= high; ++key) {
      FUZZ_CHECK(k < got->keys.size() && got->keys[k] == key);
      ++k;
    }
    next = std::max(next, high + 1);
  }
  FUZZ_CHECK(k == got->keys.size());
  return 0;
}
