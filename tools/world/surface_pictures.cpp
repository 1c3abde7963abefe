/*
 * Scales a decoded picture down twice by box averaging: to a tile-by-tile thumbnail encoded as
 * PNG, and to pictures::preview_size encoded as JPEG. An encoder failure leaves that field empty.
 */
#include "world/surface_pictures.hpp"

#include "pictures/box_scale.hpp"
#include "pictures/jpeg_encode.hpp"
#include "pictures/png_encode.hpp"

namespace world {

SurfacePictures surface_pictures(const tools::Decoded& image, std::uint32_t tile) {
  SurfacePictures out;
  const auto thumbnail = pictures::box_scale_rgb(image.rgba, image.width, image.height, tile, tile);
  if (auto png = pictures::encode_png_rgb(thumbnail, tile, tile, pictures::PngEffort::Quick)) {
    out.thumbnail_png = std::move(*png);
  }
  // The thumbnail is made even for an empty image; only the preview needs a nonzero width and
  // height.
  if (image.width == 0 || image.height == 0) return out;
  const auto [w, h] = pictures::preview_size(image.width, image.height);
  const auto pixels = pictures::box_scale_rgb(image.rgba, image.width, image.height, w, h);
  if (auto jpeg = pictures::encode_jpeg_rgb(pixels, w, h)) out.preview_jpeg = std::move(*jpeg);
  return out;
}

}  // namespace world
