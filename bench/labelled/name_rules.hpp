#pragma once
// The labelled world's naming rules: a texture file's true material from its name alone, by
// word lists per category (material-names.txt beside this file says how, and holds the lists).

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dat/surface_classify.hpp"

namespace labelled {

struct NameRules {
  std::map<std::string, dat::MaterialCategory, std::less<>> words;  // word -> its category
  std::set<std::string, std::less<>> skip;
};

// Parses the rules' text; the error names the line and what is wrong with it (an unknown
// category, a word listed twice, a line of another shape).
std::expected<NameRules, std::string> parse_name_rules(std::string_view text);

// A file name's words: cut at every character that is not an ASCII letter or digit, between a
// lower-case letter and an upper-case one, and between letters and digits; lower-cased.
std::vector<std::string> name_words(std::string_view name);

// What the rules make of one file name (its stem, without folder or extension).
struct NameVerdict {
  std::optional<dat::MaterialCategory> category;  // set when the file is kept
  std::string reason;  // why it is dropped: "skip WORD", "unknown", "ambiguous A/B"
};
NameVerdict judge_name(const NameRules& rules, std::string_view stem);

}  // namespace labelled
