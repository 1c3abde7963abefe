// Text from inputs shown on a terminal and written as JSON.

#include <gtest/gtest.h>

#include "run/safe_text.hpp"

namespace {

TEST(SafeText, ControlsAndInvalidBytesAreEscapedForTheTerminal) {
  struct Case {
    std::string in, terminal, json;
  };
  const Case cases[] = {
      {"Stone", "Stone", "Stone"},
      {"Pierre \xC3\xA9\xE2\x82\xAC", "Pierre \xC3\xA9\xE2\x82\xAC", "Pierre \xC3\xA9\xE2\x82\xAC"},
      {"\x1B]0;title\x07\x1B[2J", "\\x1b]0;title\\x07\\x1b[2J", "\x1B]0;title\x07\x1B[2J"},
      {"a.dat\nChanges: 0 surfaces", "a.dat\\x0aChanges: 0 surfaces", "a.dat\nChanges: 0 surfaces"},
      {"del\x7F c1\xC2\x9B", "del\\x7f c1\\xc2\\x9b", "del\x7F c1\xC2\x9B"},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
      {"a\x80z", "a\\x80z", "a\xEF\xBF\xBDz"},
      {"cut\xE2\x82", "cut\\xe2\\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\\xc0\\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul\0!", 5), "nul\\x00!", std::string("nul\0!", 5)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::terminal_safe(c.in), c.terminal) << c.in;
    EXPECT_EQ(tools::valid_utf8(c.in), c.json) << c.in;
  }
}

}  // namespace
