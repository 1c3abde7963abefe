#pragma once
// PNG encoding of an RGB image through libpng, into memory.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace gallery {

// How hard deflate works. Measured on 64 x 64 thumbnails (2,000 each): deflate level 1 with
// libpng's adaptive row filters takes 365 µs for noise, 127 µs for a smooth gradient (230
// bytes); Huffman coding only, 92 and 119 µs; stored (no compression, 12,432 bytes whatever
// the picture), 18 µs. A world's thumbnails, one per surface inside the audit, are stored;
// a page's atlases, written once per gallery, are compressed.
enum class PngEffort : std::uint8_t {
  Fast,    // deflate level 1, libpng's adaptive row filters
  Stored,  // no row filter, no compression: the fastest, and as large as the pixels
};

// `rgb` holds width x height pixels of 3 bytes, rows top to bottom. Fails with libpng's
// message.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
    PngEffort effort = PngEffort::Fast);

}  // namespace gallery
