/*
 * Reads an image file whole into memory and decodes it to 8-bit RGBA, choosing the decoder by the
 * lower-cased extension: PNG through libpng's simplified in-memory API, JPEG through libjpeg with
 * an error manager that jumps back to decode_jpeg on failure. Every failure comes back as a
 * message string rather than an exception, prefixed "PNG: " or "JPEG: " when a decoder reports it.
 */
#include "bench/labelled/image_file.hpp"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "pictures/jpeg_error.hpp"

namespace labelled {
namespace {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of file sets eof and fail, which is expected here; only bad() marks a real read
  // error.
  if (in.bad()) return std::unexpected("cannot read");
  return bytes;
}

[[nodiscard]] std::expected<Image, std::string> decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Reads the header only, filling in width and height; on failure libpng has already released its
  // state.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return std::unexpected(std::string("PNG: ") + png.message);
  // Setting the format after the header asks libpng to convert any source layout (palette, grey,
  // 16-bit) to 8-bit RGBA, so PNG_IMAGE_SIZE is width * height * 4.
  png.format = PNG_FORMAT_RGBA;
  Image image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  // A row stride of 0 means rows packed at the image's own width; on success finish_read releases
  // libpng's state itself.
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    const std::string message = png.message;
    png_image_free(&png);
    return std::unexpected("PNG: " + message);
  }
  return image;
}

using pictures::JpegError;

// Decodes into `image`, which lives outside this frame: nothing of ours here is touched
// between the setjmp and a jump back.
bool decode_jpeg(const std::vector<std::uint8_t>& bytes, Image& image, JpegError& error) {
  jpeg_decompress_struct info{};
  info.err = pictures::use_jpeg_error(error);
  // Nonzero when the error handler jumps back during any libjpeg call below; the decompressor is
  // destroyed before returning false.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // A libjpeg-turbo output space that writes 4 bytes a pixel, matching the RGBA layout of Image.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  image.width = info.output_width;
  image.height = info.output_height;
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  while (info.output_scanline < info.output_height) {
    // Each scanline is written straight into its place in the packed buffer, e.g. width 100,
    // scanline 3 starts at byte 1200.
    JSAMPROW row = image.rgba.data() + std::size_t{info.output_scanline} * image.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

[[nodiscard]] std::expected<Image, std::string> read_image(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The extension includes the dot; a name without one gives an empty string and ends at the final
  // error.
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return decode_png(*bytes);
  if (ext == ".jpg" || ext == ".jpeg") {
    Image image;
    JpegError error{};
    if (!decode_jpeg(*bytes, image, error)) return std::unexpected(std::string("JPEG: ") + error.message);
    return image;
  }
  return std::unexpected("not a PNG or JPEG file name");
}

}  // namespace labelled
