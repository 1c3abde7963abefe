#pragma once
// JPEG encoding of an RGB image through libjpeg, into memory: the larger views of surfaces,
// which a browser shows natively at a tenth of the size of the pixels.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pictures {

// The larger views' quality (libjpeg's 1 to 100 scale and defaults: 4:2:0 chroma, standard
// Huffman tables). Measured on the 409 textures of a world built from supertuxkart-data, scaled
// to 256 pixels (qv-preview-sizes): 10.5 KB a surface at 75, 14.1 KB at 85, 85 KB as PNG;
// optimised Huffman tables save 5 % and double the encoding time.
inline constexpr int kPreviewQuality = 75;

// `rgb` holds width x height pixels of 3 bytes, rows top to bottom (both sides at least 1).
// Fails with libjpeg's message.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
    int quality = kPreviewQuality);

}  // namespace pictures
