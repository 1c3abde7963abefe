#include "pictures/png_decode.hpp"

#include <png.h>

#include <algorithm>
#include <iterator>

namespace pictures {

namespace {
constexpr std::uint64_t kMaxPixels = 16777216;
}

[[nodiscard]] std::expected<RgbImage, std::string> decode_png_rgb(std::span<const std::uint8_t> png) {
  // A whole PNG ends with its IEND chunk; one cut short may still decode, its missing rows
  // filled in, and is refused before it is used.
  static constexpr std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (png.size() < sizeof kEnd || !std::equal(std::begin(kEnd), std::end(kEnd), png.end() - sizeof kEnd))
    return std::unexpected(std::string("not a whole PNG image (no IEND chunk at its end)"));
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
  // A warning (image data short of its rows, say) leaves a picture that is not the one stored.
  if ((image.warning_or_error & PNG_IMAGE_WARNING) != 0) return std::unexpected(std::string(image.message));
  return out;
}

}  // namespace pictures
