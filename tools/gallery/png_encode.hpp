#pragma once
// PNG encoding of an RGB image through libpng, into memory.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace gallery {

// How hard deflate works: pages' atlases are written once per gallery; the thumbnails of a
// world, one per surface, inside the audit's parallel stage.
enum class PngEffort : std::uint8_t {
  Fast,     // deflate level 1, libpng's adaptive row filters
  Fastest,  // no row filter, Huffman coding only
};

// `rgb` holds width x height pixels of 3 bytes, rows top to bottom. Fails with libpng's
// message.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
    PngEffort effort = PngEffort::Fast);

}  // namespace gallery
