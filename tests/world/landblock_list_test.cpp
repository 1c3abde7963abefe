/*
 * These tests check parse_landblock_list: the word "all", lists of hex keys and inclusive ranges,
 * keys above 0xFFFF and the warnings they produce, and failure reports as rendered by
 * format_report. They also check the one-line warning that skipped_keys_warning builds for keys
 * the cell archive lacks.
 */
#include <gtest/gtest.h>

#include "world/landblock_list.hpp"
#include "run/error_report.hpp"

namespace {

using Keys = std::vector<std::uint16_t>;

// Apart from "all", every result comes back sorted ascending with each key once. Ranges include
// both ends, and overlapping ranges merge: "0x0010-0x0012,0x0011-0x0013" gives 0x0010 to 0x0013.
TEST(LandblockList, AllAndListsOfKeysAndRanges) {
  const auto all = world::parse_landblock_list("all");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->all);
  EXPECT_TRUE(all->keys.empty());

  struct Case {
    const char* text;
    Keys keys;
  };
  const Case cases[] = {
      {"0xA9B4", {0xA9B4}},
      {"A9B4,a9b4,0XA9B4,+A9B4,0x0xA9B4", {0xA9B4}},  // the --landblock forms; duplicates once
      {"0x0102-0x0104,0x0001", {0x0001, 0x0102, 0x0103, 0x0104}},
      {"0x0103-0x0103", {0x0103}},
      {"1A9B4", {0xA9B4}},  // the high half dropped, as quorvane-tools does
      {"0xFFFE-0xFFFF,0-1", {0x0000, 0x0001, 0xFFFE, 0xFFFF}},
      {"0x0010-0x0012,0x0011-0x0013", {0x0010, 0x0011, 0x0012, 0x0013}},
  };
  // ASSERT ends the test at the first case that fails to parse, because the case after it would
  // dereference an empty result.
  for (const auto& c : cases) {
    const auto got = world::parse_landblock_list(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_FALSE(got->all);
    EXPECT_EQ(got->keys, c.keys) << c.text;
  }
}

// The keys a run skips are named on one line: consecutive ones as a range, a long list cut.
TEST(LandblockList, SkippedKeysOnOneLine) {
  // The 20 even keys 0 to 38 are never consecutive, so each one is its own range. The line names
  // the first 8 and counts the other 12.
  Keys many;
  for (std::uint16_t k = 0; k < 20; ++k) many.push_back(static_cast<std::uint16_t>(k * 2));
  // The leading count is of keys, not ranges. In the second case, five keys make three ranges, and
  // 0x0100 to 0x0102 is written as a single range.
  const std::pair<Keys, std::string> cases[] = {
      {{0x0101}, "1 listed landblock, skipped: 0x0101"},
      {{0x0100, 0x0101, 0x0102, 0x0200, 0xFFFF},
       "5 listed landblocks, skipped: 0x0100 to 0x0102, 0x0200, 0xFFFF"},
      {many, "20 listed landblocks, skipped: 0x0000, 0x0002, 0x0004, 0x0006, 0x0008, 0x000A, 0x000C, "
             "0x000E and 12 more ranges"},
  };
  for (const auto& [keys, says] : cases)
    EXPECT_EQ(world::skipped_keys_warning(keys), "warning: the cell archive holds nothing for " + says);
}

TEST(LandblockList, AKeyAboveFFFFIsNamedWithTheKeyUsed) {
  // "12345" is read as hex 0x12345 and cut to 0x2345. The range 0x10001-0x10003 yields 1, 2 and 3,
  // but only its two written ends are warned about, in input order.
  const auto got = world::parse_landblock_list("12345,0xA9B4,0x10001-0x10003");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->keys, (Keys{0x0001, 0x0002, 0x0003, 0x2345, 0xA9B4}));
  EXPECT_EQ(got->warnings,
            (std::vector<std::string>{
                "warning: landblock key '12345' is above 0xFFFF: 0x2345 (its low 16 bits, as "
                "quorvane-tools reads --landblock) is audited",
                "warning: landblock key '0x10001' is above 0xFFFF: 0x0001 (its low 16 bits, as "
                "quorvane-tools reads --landblock) is audited",
                "warning: landblock key '0x10003' is above 0xFFFF: 0x0003 (its low 16 bits, as "
                "quorvane-tools reads --landblock) is audited"}));
  // A list whose written keys all fit in 16 bits gives no warnings.
  EXPECT_TRUE(world::parse_landblock_list("0xFFFF,0-0x2")->warnings.empty());
}

// A bad key reports a numbered chain of two causes, while a report with a single cause is not
// numbered. "0x1-0x2-0x3" splits at its first '-', so '0x2-0x3' is the key that fails. "ALL" in
// capitals is not the word all and is parsed as hex. "100000000" is too large even before any cut
// to 16 bits.
TEST(LandblockList, FailuresSayWhichItemAndWhy) {
  struct Case {
    const char* text;
    const char* report;
  };
  const Case cases[] = {
      {"0xZZ",
       "Error: parse landblock list '0xZZ'\n\nCaused by:\n"
       "    0: key '0xZZ': parse hex landblock\n    1: invalid digit found in string\n"},
      {"0x0001,0x",
       "Error: parse landblock list '0x0001,0x'\n\nCaused by:\n"
       "    0: key '0x': parse hex landblock\n    1: cannot parse integer from empty string\n"},
      {"0x0200-0x0100",
       "Error: parse landblock list '0x0200-0x0100'\n\nCaused by:\n"
       "    range '0x0200-0x0100' runs backwards: 0x0200 is above 0x0100\n"},
      {"0x0001,,0x0002",
       "Error: parse landblock list '0x0001,,0x0002'\n\nCaused by:\n"
       "    an empty item (two commas in a row, or a comma at either end)\n"},
      {"",
       "Error: parse landblock list ''\n\nCaused by:\n"
       "    an empty item (two commas in a row, or a comma at either end)\n"},
      {"0x1-0x2-0x3",
       "Error: parse landblock list '0x1-0x2-0x3'\n\nCaused by:\n"
       "    0: key '0x2-0x3': parse hex landblock\n    1: invalid digit found in string\n"},
      {"100000000",
       "Error: parse landblock list '100000000'\n\nCaused by:\n"
       "    0: key '100000000': parse hex landblock\n    1: number too large to fit in target type\n"},
      {"ALL",
       "Error: parse landblock list 'ALL'\n\nCaused by:\n"
       "    0: key 'ALL': parse hex landblock\n    1: invalid digit found in string\n"},
  };
  // ASSERT_FALSE ends the test at the first case that parses, since error() is read only on
  // failure.
  for (const auto& c : cases) {
    const auto got = world::parse_landblock_list(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(tools::format_report(got.error()), c.report) << c.text;
  }
}

}  // namespace
