#pragma once
// PNG encoding of an RGB image through libpng, into memory.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pictures {

// How hard deflate works. Measured on 64 x 64 nearest-neighbour tiles of 582 real textures
// (supertuxkart-data's textures/, a loaded two-core machine, one run): stored, 12,432 bytes
// per tile in 19 µs; libpng's deflate level 1 with its adaptive row filters, 5,367 bytes in
// 321 µs, without row filters 5,244 bytes in 200 µs; libdeflate level 1 without row filters,
// 5,365 bytes in 83 µs (level 6: 5,031 bytes, 166 µs). A world's thumbnails, one per surface
// inside the audit, and a gallery's atlases are Quick (on a large world's 3,826 noise-like
// thumbnails the atlases took 38 MB instead of Fast's 33, in under a third of the time).
enum class PngEffort : std::uint8_t {
  Fast,    // deflate level 1, libpng's adaptive row filters
  Quick,   // libdeflate level 1, no row filter: less than half the pixels' size on real textures
  Stored,  // no row filter, no compression: the fastest, and as large as the pixels
};

// `rgb` holds width x height pixels of 3 bytes, rows top to bottom. Fails with libpng's
// message.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
    PngEffort effort = PngEffort::Fast);

}  // namespace pictures
