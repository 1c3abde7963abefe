#pragma once
// PNG decoding through libpng, from memory, into 8-bit RGB: the thumbnails a world database
// stores, read back for the pages written from it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pictures {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width x height x 3, rows top to bottom
};

// Any PNG libpng reads is turned into 8-bit RGB (palette expanded, alpha dropped). Fails with
// libpng's message on damaged data; refuses images over 16,777,216 pixels.
[[nodiscard]] std::expected<RgbImage, std::string> decode_png_rgb(std::span<const std::uint8_t> png);

}  // namespace pictures
