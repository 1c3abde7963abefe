#include "pictures/png_decode.hpp"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

namespace pictures {

namespace {
constexpr std::uint64_t kMaxPixels = 16777216;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The PNGs the tools write themselves (8-bit RGB, not interlaced, every row unfiltered, no
// chunk but IHDR, IDAT and IEND) inflated by libdeflate, several times faster than libpng's
// zlib: a world's thousands of thumbnails are read back this way. Anything else, or anything
// amiss (a CRC, the stream's length), is nullopt and left to libpng, which says what is wrong.
std::optional<RgbImage> decode_plain(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
  RgbImage out;
  std::vector<std::uint8_t> idat;
  bool header = false;
  for (std::size_t at = 8;;) {
    if (png.size() - at < 12) return std::nullopt;
    const std::uint32_t length = be32(png.data() + at);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::uint8_t* type = png.data() + at + 4;
    const std::uint8_t* data = type + 4;
    if (libdeflate_crc32(0, type, length + 4) != be32(data + length)) return std::nullopt;
    at += 12 + std::size_t{length};
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (header || length != 13) return std::nullopt;
      out.width = be32(data);
      out.height = be32(data + 4);
      static constexpr std::uint8_t kPlain[5] = {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, filters, not interlaced
      if (std::memcmp(data + 8, kPlain, 5) != 0 || out.width == 0 || out.height == 0 ||
          std::uint64_t{out.width} * out.height > kMaxPixels)
        return std::nullopt;
      header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0 && header) {
      idat.insert(idat.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0 && header && length == 0 && at == png.size()) {
      break;
    } else {
      return std::nullopt;
    }
  }
  const std::size_t stride = std::size_t{out.width} * 3;
  std::vector<std::uint8_t> raw((stride + 1) * out.height);
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return std::nullopt;
  std::size_t used = 0;
  if (libdeflate_zlib_decompress_ex(inflater.get(), idat.data(), idat.size(), raw.data(), raw.size(), &used,
                                    nullptr) != LIBDEFLATE_SUCCESS ||
      used != idat.size())
    return std::nullopt;
  out.rgb.resize(stride * out.height);
  for (std::size_t y = 0; y < out.height; ++y) {
    if (raw[(stride + 1) * y] != 0) return std::nullopt;  // a filtered row: libpng's to undo
    std::memcpy(out.rgb.data() + stride * y, raw.data() + (stride + 1) * y + 1, stride);
  }
  return out;
}

}  // namespace

[[nodiscard]] std::expected<RgbImage, std::string> decode_png_rgb(std::span<const std::uint8_t> png) {
  // A whole PNG ends with its IEND chunk; one cut short may still decode, its missing rows
  // filled in, and is refused before it is used.
  static constexpr std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (png.size() < sizeof kEnd || !std::equal(std::begin(kEnd), std::end(kEnd), png.end() - sizeof kEnd))
    return std::unexpected(std::string("not a whole PNG image (no IEND chunk at its end)"));
  if (auto plain = decode_plain(png)) return std::move(*plain);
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
