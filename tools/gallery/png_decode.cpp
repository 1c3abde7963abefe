#include "png_decode.hpp"

#include <png.h>

namespace gallery {

namespace {
constexpr std::uint64_t kMaxPixels = 16777216;
}

[[nodiscard]] std::expected<RgbImage, std::string> decode_png_rgb(std::span<const std::uint8_t> png) {
  // libpng's simplified reader: no longjmp reaches this frame, errors come back in `image`.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(message.empty() ? std::string("not a PNG image") : message);
  }
  if (image.width == 0 || image.height == 0 ||
      std::uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return std::unexpected(std::string("PNG image size out of range"));
  }
  image.format = PNG_FORMAT_RGB;
  RgbImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // A black background stands in for any alpha.
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  return out;
}

}  // namespace gallery
