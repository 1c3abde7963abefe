#pragma once
// A decoded surface's thumbnail as a database holds it (PNG), back to its pixels: what both the
// gallery's input and its atlases, made while a database is still being read, decode.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// The tile x tile RGB pixels of `png`, or why not, naming the surface by `did`: "surface DID:
// reason", the PNG's own reason or "thumbnail of W x H pixels, not T x T".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decode_thumbnail(
    std::span<const std::uint8_t> png, std::string_view did, std::uint32_t tile);

}  // namespace gallery
