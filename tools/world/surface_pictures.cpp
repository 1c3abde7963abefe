#include "world/surface_pictures.hpp"

#include "pictures/box_scale.hpp"
#include "pictures/jpeg_encode.hpp"
#include "pictures/png_encode.hpp"

namespace world {

SurfacePictures surface_pictures(const tools::Decoded& image, std::uint32_t tile) {
  SurfacePictures out;
  const auto encode_thumbnail = [&](const std::vector<std::uint8_t>& thumbnail) {
    if (auto png = pictures::encode_png_rgb(thumbnail, tile, tile, pictures::PngEffort::Quick)) {
      out.thumbnail_png = std::move(*png);
    }
  };
  if (image.width == 0 || image.height == 0) {
    encode_thumbnail(pictures::box_scale_rgb(image.rgba, image.width, image.height, tile, tile));
    return out;
  }
  // Both pictures from one reading of the image where their blocks nest.
  const auto [w, h] = pictures::preview_size(image.width, image.height);
  const auto pictures = pictures::box_scale_rgb_pair(image.rgba, image.width, image.height, w, h, tile, tile);
  encode_thumbnail(pictures.small);
  if (auto jpeg = pictures::encode_jpeg_rgb(pictures.large, w, h)) out.preview_jpeg = std::move(*jpeg);
  return out;
}

}  // namespace world
