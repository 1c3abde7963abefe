#pragma once
// Text to numbers as the command lines take them: landblock keys and decimal counts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "run/error_report.hpp"

namespace tools {

// Turns the landblock text into its 16-bit key (the low half of a hexadecimal u32).
[[nodiscard]] std::expected<std::uint16_t, Failure> parse_landblock_key(std::string_view text);
// The whole hexadecimal u32 the text names, before it is cut to its low half.
[[nodiscard]] std::expected<std::uint32_t, Failure> parse_landblock_value(std::string_view text);

// Decimal digits only, leading zeros allowed, at most 4294967295.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace tools
