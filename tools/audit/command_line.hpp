#pragma once
// What both commands' option parsers share: decimal values within bounds, and the error text
// with its usage line. Header-only, so that only the parsers need CLI11.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/landblock_key.hpp"

namespace tools {

// Decimal digits only (leading zeros allowed), from `low` to `high`; otherwise
// "Value {} is not a decimal number from {low} to {high}".
inline CLI::Validator decimal_between(std::uint32_t low, std::uint32_t high) {
  return CLI::Validator(
      [low, high](std::string& value) -> std::string {
        const auto n = parse_decimal_u32(value);
        if (n && *n >= low && *n <= high) return {};
        return "Value " + value + " is not a decimal number from " + std::to_string(low) +
               " to " + std::to_string(high);
      },
      "", "UINT32");
}

// "error: {what}", an empty line, "Usage: {usage}", an empty line and the pointer to --help.
inline std::function<std::string(const CLI::App*, const CLI::Error&)> failure_with_usage(
    std::string usage) {
  return [usage = std::move(usage)](const CLI::App*, const CLI::Error& e) {
    return std::string("error: ") + e.what() + "\n\nUsage: " + usage +
           "\n\nFor more information, try '--help'.\n";
  };
}

// Parses the command line. After the help or the version (printed on standard output) the
// process's exit status is 0; after a command-line error (reported on standard error) it is 2;
// nothing when the options are ready.
inline std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const* argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, std::cout, std::cerr) == 0 ? 0 : 2;
  }
  return std::nullopt;
}

// Insertions, deletions, substitutions and swaps of two neighbours that turn one option name
// into the other.
inline std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known long option (with its dashes) that `name` (without them) most likely meant: one a
// typo away (one in three letters), one it begins or that begins it (--portal for
// --portal-dat), or one whose letters it spells out in order from the same first letter
// (--database for --db).
inline std::optional<std::string> nearest_option(const CLI::App& app, std::string_view name) {
  const auto spells_out = [](std::string_view longer, std::string_view letters) {
    if (letters.empty() || longer.size() <= letters.size() || longer[0] != letters[0]) return false;
    std::size_t at = 0;
    for (const char c : longer)
      if (at < letters.size() && c == letters[at]) ++at;
    return at == letters.size();
  };
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& known : option->get_lnames()) {
      const std::size_t distance = edit_distance(name, known);
      const bool near = distance <= std::max<std::size_t>(1, std::max(name.size(), known.size()) / 3) ||
                        (name.size() >= 2 && (known.starts_with(name) || name.starts_with(known))) ||
                        spells_out(name, known);
      if (near && (!best || distance < best_distance)) {
        best = "--" + known;
        best_distance = distance;
      }
    }
  }
  return best;
}

// Names the first argument that looks like an option (a dash and a letter, before any "--")
// and is none of the app's, with the nearest known option when there is one: "unknown option
// --database; did you mean --db?". Reported and answered as parse_command_line does (status
// 2); nothing when every option is known, or when help or the version is asked for (the
// parser answers those first).
inline std::optional<int> reject_unknown_option(CLI::App& app, int argc, const char* const* argv) {
  const auto undashed = [](std::string_view name) {
    const std::size_t at = name.find_first_not_of('-');
    return at == std::string_view::npos ? std::string_view() : name.substr(at);
  };
  std::optional<std::string> unknown;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "--version") return std::nullopt;
    if (unknown || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.')
      continue;
    const std::string_view name = arg.substr(0, arg.find('='));
    const std::string_view bare = undashed(name);
    bool known = false;
    for (const CLI::Option* option : app.get_options()) {
      const auto& names = name.starts_with("--") ? option->get_lnames() : option->get_snames();
      known = known || std::find(names.begin(), names.end(), bare) != names.end();
    }
    if (!known) unknown = std::string(name);
  }
  if (!unknown) return std::nullopt;
  std::string what = "unknown option " + *unknown;
  if (const auto near = nearest_option(app, undashed(*unknown))) what += "; did you mean " + *near + "?";
  return app.exit(CLI::ValidationError(what), std::cout, std::cerr) == 0 ? 0 : 2;
}

}  // namespace tools
