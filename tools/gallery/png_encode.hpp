#pragma once
// PNG encoding of an RGB image through libpng, into memory.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace gallery {

// `rgb` holds width x height pixels of 3 bytes, rows top to bottom. Fails with libpng's
// message.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);

}  // namespace gallery
