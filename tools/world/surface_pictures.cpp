#include "surface_pictures.hpp"

#include "box_scale.hpp"
#include "jpeg_encode.hpp"
#include "png_encode.hpp"

namespace world {

SurfacePictures surface_pictures(const tools::Decoded& image, std::uint32_t tile) {
  SurfacePictures out;
  const auto thumbnail = gallery::box_scale_rgb(image.rgba, image.width, image.height, tile, tile);
  if (auto png = gallery::encode_png_rgb(thumbnail, tile, tile, gallery::PngEffort::Quick)) {
    out.thumbnail_png = std::move(*png);
  }
  if (image.width == 0 || image.height == 0) return out;
  const auto [w, h] = gallery::preview_size(image.width, image.height);
  const auto pixels = gallery::box_scale_rgb(image.rgba, image.width, image.height, w, h);
  if (auto jpeg = gallery::encode_jpeg_rgb(pixels, w, h)) out.preview_jpeg = std::move(*jpeg);
  return out;
}

}  // namespace world
