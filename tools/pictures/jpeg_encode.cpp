#include "pictures/jpeg_encode.hpp"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "pictures/jpeg_error.hpp"

namespace pictures {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height, int quality) {
  if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    return std::unexpected(std::string("a JPEG image is 1 to 65500 pixels on each side"));
  }
  if (rgb.size() / 3 / width < height) return std::unexpected(std::string("fewer pixels than the size"));
  jpeg_compress_struct info{};
  JpegError errors{};
  // Where libjpeg puts the encoded bytes (malloc'ed, grown as it writes). On the heap, so
  // that its value is what libjpeg last wrote also after a jump back to setjmp.
  struct Destination {
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
  };
  const auto dest = std::make_unique<Destination>();
  info.err = use_jpeg_error(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(dest->bytes);
    return std::unexpected(std::string(errors.message));
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &dest->bytes, &dest->size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t{info.next_scanline} * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> bytes(dest->bytes, dest->bytes + dest->size);
  jpeg_destroy_compress(&info);
  std::free(dest->bytes);
  return bytes;
}

}  // namespace pictures
