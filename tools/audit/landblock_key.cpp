/*
 * Parses command-line numbers: decimal u32 counts, and hexadecimal landblock values whose low 16
 * bits form the key. Both parsers add one digit at a time into a 64-bit accumulator and reject the
 * input as soon as it passes 0xFFFFFFFF.
 */
#include "audit/landblock_key.hpp"

namespace tools {

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The value is at most 0xFFFFFFFF before each step, so value*10+9 cannot overflow 64 bits;
    // "4294967296" is rejected at its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

[[nodiscard]] std::expected<std::uint16_t, Failure> parse_landblock_key(std::string_view text) {
  auto value = parse_landblock_value(text);
  if (!value) return std::unexpected(std::move(value.error()));
  // "A9B4" gives 0xA9B4; "A9B4FFFF" gives 0xFFFF, its low half.
  return static_cast<std::uint16_t>(*value & 0xFFFF);
}

[[nodiscard]] std::expected<std::uint32_t, Failure> parse_landblock_value(std::string_view text) {
  const auto fail = [](const char* cause) {
    return std::unexpected(Failure::with_context("parse hex landblock", cause));
  };
  while (text.starts_with("0x")) text.remove_prefix(2);
  while (text.starts_with("0X")) text.remove_prefix(2);
  // All "0x" prefixes are stripped first, then all "0X" ones, so "0X0x5" fails at the 'x'. A bare
  // "0x" leaves nothing and fails here.
  if (text.empty()) return fail("cannot parse integer from empty string");
  // One leading '+' is allowed; a '-' fails as an invalid digit.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return fail("invalid digit found in string");
  }
  // Left to right: the first problem met decides.
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return fail("invalid digit found in string");
    }
    value = value * 16 + digit;
    // An 8-digit value always fits; a ninth nonzero-led digit fails here.
    if (value > 0xFFFFFFFFull) return fail("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tools
