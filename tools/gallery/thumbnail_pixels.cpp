/*
 * Decodes a surface's stored PNG thumbnail to RGB pixels and accepts it only at exactly tile by
 * tile, naming the surface by did in every failure.
 */
#include "gallery/thumbnail_pixels.hpp"

#include <fmt/format.h>

#include "pictures/png_decode.hpp"

namespace gallery {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decode_thumbnail(
    std::span<const std::uint8_t> png, std::string_view did, std::uint32_t tile) {
  auto image = pictures::decode_png_rgb(png);
  if (!image) return std::unexpected(fmt::format("surface {}: {}", did, image.error()));
  // Both sides must match: for tile 64, a 64 x 32 image is refused instead of returned with half
  // the bytes.
  if (image->width != tile || image->height != tile) {
    return std::unexpected(fmt::format("surface {}: thumbnail of {} x {} pixels, not {} x {}", did, image->width,
                                       image->height, tile, tile));
  }
  return std::move(image->rgb);
}

}  // namespace gallery
