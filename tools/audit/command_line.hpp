#pragma once
// What both commands' option parsers share: decimal values within bounds, and the error text
// with its usage line. Header-only, so that only the parsers need CLI11.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "landblock_key.hpp"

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

}  // namespace tools
