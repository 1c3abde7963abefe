#include "surface_pictures.hpp"

#include "box_scale.hpp"
#include "jpeg_encode.hpp"
#include "png_encode.hpp"

namespace world {

SurfacePictures surface_pictures(const tools::Decoded& image, std::uint32_t tile) {
  SurfacePictures out;
  const auto encode_thumbnail = [&](const std::vector<std::uint8_t>& thumbnail) {
    if (auto png = gallery::encode_png_rgb(thumbnail, tile, tile, gallery::PngEffort::Quick)) {
      out.thumbnail_png = std::move(*png);
    }
  };
  if (image.width == 0 || image.height == 0) {
    encode_thumbnail(gallery::box_scale_rgb(image.rgba, image.width, image.height, tile, tile));
    return out;
  }
  // Both pictures from one reading of the image where their blocks nest.
  const auto [w, h] = gallery::preview_size(image.width, image.height);
  const auto pictures = gallery::box_scale_rgb_pair(image.rgba, image.width, image.height, w, h, tile, tile);
  encode_thumbnail(pictures.small);
  if (auto jpeg = gallery::encode_jpeg_rgb(pictures.large, w, h)) out.preview_jpeg = std::move(*jpeg);
  return out;
}

}  // namespace world
