// The labelled world's naming rules: the words cut from file names, the rules' parser, and the
// rules file itself on a table of real texture names with the category (or the drop) expected.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/labelled/name_rules.hpp"

namespace {

using dat::MaterialCategory;

// Case changes from lower to upper split a word and digit runs stand apart, as in "grass2dirt",
// but a run of capitals stays whole, so "TCPLogo" gives one word; every word comes out
// lower-cased, and a name made only of separators gives no words.
TEST(LabelledNames, WordsAreCutAtSeparatorsCaseChangesAndDigits) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"stk_generic_rockStrata_a", {"stk", "generic", "rock", "strata", "a"}},
      {"HortonRockWall2", {"horton", "rock", "wall", "2"}},
      {"cracked-earth-texture", {"cracked", "earth", "texture"}},
      {"grass2dirt", {"grass", "2", "dirt"}},
      {"TCPLogo", {"tcplogo"}},
      {"__", {}},
  };
  // The name is streamed with each failure so that the failing row of the table can be told apart.
  for (const auto& [name, words] : cases) EXPECT_EQ(labelled::name_words(name), words) << name;
}

TEST(LabelledNames, ParserRejectsWhatItCannotRead) {
  // A word may be listed once across all headings, and a short form counts as a listing, so
  // "rocky/4" yields "rock" and clashes with the Stone line. A length must be a number above zero
  // and below the word's length: "mask/4" on a four-letter word, "mask/0" and "mask/x" all fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Stone: rock\nMarble: marble\n", "line 2: unknown category 'Marble'"},
      {"Stone: rock\nWood: rock\n", "line 2: 'rock' is listed twice"},
      {"skip: mask\nStone: Rock\n", "line 2: 'Rock' is not a lower-case word"},
      {"# fine\n\nStone rock\n", "line 3: expected 'Category: words' or 'skip: words'"},
      {"skip: mask/4\n", "line 1: 'mask/4' is not a word and a shorter length"},
      {"skip: mask/0\n", "line 1: 'mask/0' is not a word and a shorter length"},
      {"skip: mask/x\n", "line 1: 'mask/x' is not a word and a shorter length"},
      {"Stone: rock\nWood: rocky/4\n", "line 2: 'rock' is listed twice"},
  };
  for (const auto& [text, error] : cases) {
    const auto rules = labelled::parse_name_rules(text);
    // ASSERT ends the test at the first text that parses, because reading error() on a held value
    // is not allowed.
    ASSERT_FALSE(rules.has_value()) << text;
    EXPECT_EQ(rules.error(), error);
  }
  // A repeated heading adds to its list rather than clashing: rock, stone and cliff give three
  // entries in words, and mask gives one in skip.
  const auto rules = labelled::parse_name_rules("# c\nStone: rock stone\nStone: cliff\nskip: mask\n");
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(rules->words.size(), 3u);
  EXPECT_EQ(rules->skip.size(), 1u);
  // A word with its short form: both listed, under the same heading.
  const auto short_forms = labelled::parse_name_rules("Metal: aluminium/3\nskip: colorization/5\n");
  ASSERT_TRUE(short_forms.has_value()) << short_forms.error();
  EXPECT_EQ(short_forms->words.size(), 2u);
  EXPECT_TRUE(short_forms->words.contains("alu"));
  EXPECT_TRUE(short_forms->skip.contains("colorization"));
  EXPECT_TRUE(short_forms->skip.contains("color"));
}

// Reads the rules file whose path the build supplies as QV_LABELLED_RULES. On a parse failure it
// records a failure with the parser's message and returns empty rules, so the table below still
// runs and fails case by case instead of the test stopping on value().
labelled::NameRules project_rules() {
  std::ifstream in(QV_LABELLED_RULES);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto rules = labelled::parse_name_rules(text);
  EXPECT_TRUE(rules.has_value()) << (rules ? "" : rules.error());
  return rules.value_or(labelled::NameRules{});
}

// A stem with a category is kept. A dropped stem carries a reason: the skip word that matched, the
// two categories found, or "unknown" when no listed word occurs.
TEST(LabelledNames, ProjectRulesOnRealNames) {
  const labelled::NameRules rules = project_rules();
  struct Case {
    const char* stem;
    std::optional<MaterialCategory> category;
    // Read only for dropped stems, so every kept case leaves it empty.
    const char* reason;  // when dropped
  };
  const std::vector<Case> cases = {
      // Exact words, plurals, camel case and compounds.
      {"stk_generic_rockStrata_a", MaterialCategory::Stone, ""},
      {"blackrock", MaterialCategory::Stone, ""},
      {"stonetex", MaterialCategory::Stone, ""},
      {"JapanwoodBridge", MaterialCategory::Wood, ""},
      {"wood_planks1", MaterialCategory::Wood, ""},
      {"stk_generic_corrugatedIronA", MaterialCategory::Metal, ""},
      {"stk_generic_sandRoad_a", MaterialCategory::Sand, ""},
      {"stktex_generic_lavaA", MaterialCategory::Lava, ""},
      {"oceanicWater", MaterialCategory::Water, ""},
      {"city_tree_leaves", MaterialCategory::Foliage, ""},
      {"stk_generic_colorfabricA", MaterialCategory::Cloth, ""},
      {"cracked-earth-texture", MaterialCategory::Dirt, ""},
      {"stk_generic_snow_a", MaterialCategory::Snow, ""},
      {"beige_bricks", MaterialCategory::Brick, ""},
      {"stktex_generic_tilesA", MaterialCategory::Tile, ""},
      {"stk_generic_cardboard_a", MaterialCategory::Generic, ""},
      // A listed word names its own category only: "textile" ends with "tile".
      {"old_textile", MaterialCategory::Cloth, ""},
      // Maps, effects and pictures are dropped, also inside a compound.
      {"stk_generic_rock_a_Normal", std::nullopt, "skip normal"},
      {"3td_LoneBrick_01_NRM", std::nullopt, "skip nrm"},
      {"waternormals", std::nullopt, "skip normals"},
      {"snowsky_b", std::nullopt, "skip sky"},
      {"stk_lightGreyMetal_a_gloss", std::nullopt, "skip gloss"},
      {"stktex_planetEarth_a", std::nullopt, "skip planet"},
      {"gfx_leaf_a", std::nullopt, "skip gfx"},
      // Two materials, or none.
      {"mossy_stone", std::nullopt, "ambiguous Stone/Foliage"},
      {"grass2dirt", std::nullopt, "ambiguous Foliage/Dirt"},
      {"stk_generic_rockSnow_a", std::nullopt, "ambiguous Stone/Snow"},
      {"waterlily", std::nullopt, "ambiguous Water/Foliage"},
      {"castelwall", std::nullopt, "unknown"},
      {"palmtree3", std::nullopt, "unknown"},
  };
  // For a kept stem the reason is not compared, so the verdict may carry any text there.
  for (const Case& c : cases) {
    const labelled::NameVerdict v = labelled::judge_name(rules, c.stem);
    EXPECT_EQ(v.category, c.category) << c.stem;
    if (!c.category) {
      EXPECT_EQ(v.reason, c.reason) << c.stem;
    }
  }
}

}  // namespace
