/*
 * Parses a text list of category words and skip words, then judges a texture file's stem by
 * splitting it into lower-case words and matching each against those lists. parse_name_rules
 * builds a NameRules holding each word once, in one category or in skip; name_words does the
 * splitting; judge_name drops a name at its first skip word and otherwise keeps it only when its
 * words point to exactly one category. Matching accepts the plural endings "s" and "es", and for a
 * word not listed whole, listed words at its start or end.
 */
#include "bench/labelled/name_rules.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <charconv>
#include <cctype>

namespace labelled {
namespace {

// category_named only searches this array, so a category not in it cannot head a rules line.
constexpr std::array kCategories = {
    dat::MaterialCategory::Stone,   dat::MaterialCategory::Wood,  dat::MaterialCategory::Metal,
    dat::MaterialCategory::Sand,    dat::MaterialCategory::Lava,  dat::MaterialCategory::Water,
    dat::MaterialCategory::Foliage, dat::MaterialCategory::Cloth, dat::MaterialCategory::Dirt,
    dat::MaterialCategory::Snow,    dat::MaterialCategory::Brick, dat::MaterialCategory::Tile,
    dat::MaterialCategory::Generic,
};

std::optional<dat::MaterialCategory> category_named(std::string_view name) {
  for (const auto c : kCategories)
    if (dat::category_name(c) == name) return c;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// ASCII-only tests, independent of the C locale, so letters outside a-z and A-Z always cut words.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_lower(c) || is_upper(c) || is_digit(c); }

// Where `word` is listed in `container`, exactly or with a plural ending; end() if not.
template <class Container>
auto find_listed(const Container& container, std::string_view word) {
  // The exact form is tried first. "bricks" matches "brick" through "s"; "glasses" tries "glasse",
  // then "glass" through "es".
  for (const std::string_view ending : {"", "s", "es"}) {
    // A word no longer than the ending is not stripped, so "s" is never cut down to an empty word.
    if (word.size() <= ending.size() || !word.ends_with(ending)) continue;
    const auto it = container.find(word.substr(0, word.size() - ending.size()));
    if (it != container.end()) return it;
  }
  return container.end();
}

// Listed words that `word` begins or ends with: those of four letters or more, and for ends
// also those of `shortest_end` letters.
template <class Each>
void compound_parts(const std::vector<std::string_view>& candidates, std::string_view word,
                    std::size_t shortest_end, Each each) {
  for (const std::string_view w : candidates) {
    // Only strictly shorter words count; a word equal to a candidate is left to find_listed.
    if (w.size() >= word.size()) continue;
    // Starts need at least four letters: "stonewall" yields "stone". Ends may be shorter, e.g.
    // with shortest_end 3, "normalmap" ends with "map".
    if ((w.size() >= 4 && word.starts_with(w)) || (w.size() >= shortest_end && word.ends_with(w))) each(w);
  }
}

}  // namespace

[[nodiscard]] std::expected<NameRules, std::string> parse_name_rules(std::string_view text) {
  NameRules rules;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and text ending in '\n' ends the loop without
    // an empty extra line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Blank and comment lines are counted too, so error messages give the file's own line numbers.
    ++number;
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return std::unexpected(fmt::format("line {}: expected 'Category: words' or 'skip: words'", number));
    const std::string_view head = trim(line.substr(0, colon));
    const bool skip = head == "skip";
    const auto category = category_named(head);
    // For a skip line category is empty; *category is read below only when skip is false.
    if (!skip && !category)
      return std::unexpected(fmt::format("line {}: unknown category '{}'", number, head));
    std::string_view rest = line.substr(colon + 1);
    while (true) {
      rest = trim(rest);
      if (rest.empty()) break;
      std::size_t stop = 0;
      while (stop < rest.size() && !std::isspace(static_cast<unsigned char>(rest[stop]))) ++stop;
      std::string word(rest.substr(0, stop));
      rest.remove_prefix(stop);
      // `word/N` lists the word and its first N letters, the short form texture packs use for
      // it (a specular map's file ends in the first four letters of "specular").
      std::vector<std::string> listed;
      if (const std::size_t slash = word.find('/'); slash != std::string::npos) {
        std::size_t letters = 0;
        const std::string_view count = std::string_view(word).substr(slash + 1);
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), letters);
        // The count must parse in full, be nonzero and be shorter than the word: "specular/4"
        // lists "specular" and "spec", while "ab/2" and "ab/" are rejected.
        if (error != std::errc{} || end != count.data() + count.size() || letters == 0 || letters >= slash)
          return std::unexpected(fmt::format("line {}: '{}' is not a word and a shorter length", number, word));
        word.resize(slash);
        listed.push_back(word.substr(0, letters));
      }
      // The full word goes first, so it is checked and added before its short form.
      listed.insert(listed.begin(), word);
      for (const std::string& w : listed) {
        // Only a-z and 0-9 are allowed, which matches the lower-cased output of name_words.
        for (const char c : w)
          if (!is_lower(c) && !is_digit(c))
            return std::unexpected(fmt::format("line {}: '{}' is not a lower-case word", number, w));
        // Skip and category words share one namespace: a word in both, or a short form equal to
        // another word, counts as listed twice.
        if (rules.words.contains(w) || rules.skip.contains(w))
          return std::unexpected(fmt::format("line {}: '{}' is listed twice", number, w));
        if (skip) rules.skip.insert(w);
        else rules.words.emplace(w, *category);
      }
    }
  }
  return rules;
}

std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words;
  std::string current;
  const auto flush = [&] {
    // The string is cleared after the move because a moved-from string's contents are unspecified.
    if (!current.empty()) words.push_back(std::move(current));
    current.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!is_alnum(c)) {
      flush();
      continue;
    }
    if (!current.empty()) {
      const char prev = name[i - 1];
      // "RockWall02a" gives "rock", "wall", "02", "a". Upper-case followed by lower-case is not
      // cut, so "HDRTexture" stays one word, "hdrtexture".
      if ((is_lower(prev) && is_upper(c)) || (is_digit(prev) != is_digit(c))) flush();
    }
    current.push_back(is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c);
  }
  flush();
  return words;
}

NameVerdict judge_name(const NameRules& rules, std::string_view stem) {
  std::vector<std::string_view> category_words, skip_words;
  for (const auto& [w, c] : rules.words) category_words.push_back(w);
  for (const auto& w : rules.skip) skip_words.push_back(w);

  std::set<dat::MaterialCategory> found;
  for (const std::string& word : name_words(stem)) {
    // A skip word ends the judgement at once, even after categories were found; the reason gives
    // the listed form, without its plural ending.
    if (const auto s = find_listed(rules.skip, word); s != rules.skip.end()) return {std::nullopt, fmt::format("skip {}", *s)};
    std::optional<std::string_view> skipped;
    // Skip parts may end a word with three letters; when several match, the reason names the last
    // one found.
    compound_parts(skip_words, word, 3, [&](std::string_view w) { skipped = w; });
    if (skipped) return {std::nullopt, fmt::format("skip {}", *skipped)};
    // A word listed whole, or through a plural ending, is not searched for compound parts.
    if (const auto it = find_listed(rules.words, word); it != rules.words.end()) {
      found.insert(it->second);
      continue;
    }
    // Every matching part adds its category, so a word that starts with a listed word of one
    // category and ends with a listed word of another makes the name ambiguous; find(w) always
    // succeeds because w came from rules.words.
    compound_parts(category_words, word, 4,
                   [&](std::string_view w) { found.insert(rules.words.find(w)->second); });
  }
  if (found.empty()) return {std::nullopt, "unknown"};
  if (found.size() > 1) {
    std::vector<std::string_view> names;
    for (const auto c : found) names.push_back(dat::category_name(c));
    // The set is ordered by enum value, so the names appear in that order, e.g. "ambiguous
    // Stone/Wood".
    return {std::nullopt, fmt::format("ambiguous {}", fmt::join(names, "/"))};
  }
  return {*found.begin(), {}};
}

}  // namespace labelled
