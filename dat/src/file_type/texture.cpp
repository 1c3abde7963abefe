#include "dat/file_type/texture.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "dat/src/record_reader.hpp"
#include "dat/file_type/dxt.hpp"
#include "dat/file_type/pixel_kernels.hpp"
#include "dat/src/file_type/kernel_table.hpp"

namespace dat {

TextureFormat texture_format_from_raw(std::uint32_t raw) {
  using K = TextureFormat::Kind;
  namespace fc = format_code;
  K kind = K::Other;
  switch (raw) {
    case fc::Undefined: kind = K::Undefined; break;
    case fc::R8G8B8: kind = K::R8G8B8; break;
    case fc::A8R8G8B8: kind = K::A8R8G8B8; break;
    case fc::R5G6B5: kind = K::R5G6B5; break;
    case fc::A4R4G4B4: kind = K::A4R4G4B4; break;
    case fc::A8: kind = K::A8; break;
    case fc::P8: kind = K::P8; break;
    case fc::Index16: kind = K::Index16; break;
    case fc::B8G8R8: kind = K::B8G8R8; break;
    case fc::L8: kind = K::L8; break;
    case fc::Dxt1: kind = K::Dxt1; break;
    case fc::Dxt3: kind = K::Dxt3; break;
    case fc::Dxt5: kind = K::Dxt5; break;
    default: break;
  }
  return TextureFormat{kind, raw};
}

[[nodiscard]] ReadResult<Texture> Texture::read(RecordCursor& cur) {
  detail::Fields f(cur, "Texture");
  Texture t;
  DAT_TRY_SET(t.id, f.u32("id"));
  DAT_TRY_SET(t.unknown, f.u32("_unknown"));
  DAT_TRY_SET(t.width, f.i32("width"));
  DAT_TRY_SET(t.height, f.i32("height"));
  DAT_TRY_SET(t.format_raw, f.u32("format_raw"));
  DAT_TRY(length, f.i32("length"));
  if (length < 0) {
    return std::unexpected(
        ReadError::invalid_data(fmt::format("texture length {} out of range", length),
                                cur.position()));
  }
  // read_bytes checks the length against the data before it allocates.
  DAT_TRY_SET(t.source_data, f.bytes("source_data", static_cast<std::uint64_t>(length)));
  if (t.format_raw == format_code::Index16 || t.format_raw == format_code::P8) {
    DAT_TRY_SET(t.default_palette_id, f.u32("default_palette_id"));
  }
  return t;
}

namespace {

using Rgba = std::vector<std::uint8_t>;
using Converted = std::expected<Rgba, TextureDecodeError>;

[[nodiscard]] Converted fail(TextureDecodeError::Variant v) { return std::unexpected(TextureDecodeError{std::move(v)}); }

// A palette colour 0xAARRGGBB becomes the output word of bytes R, G, B, A by swapping R and B.
std::uint32_t swap_red_blue(std::uint32_t c) {
  return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

// Direct formats: `Step` source bytes per pixel, converted by `pixels`.
template <std::size_t Step>
[[nodiscard]] Converted convert_direct(std::span<const std::uint8_t> src, std::uint64_t n,
                         kernels::detail::PixelKernels::Direct pixels) {
  if (src.size() / Step < n) return fail(TextureDecodeError::InsufficientData{});
  Rgba out(n * 4);
  pixels(src.data(), out.data(), n);
  return out;
}

template <std::size_t Step>
[[nodiscard]] Converted convert_indexed(const Texture& t, std::uint64_t n, const PaletteFetch& fetch,
                          const kernels::detail::PixelKernels& k) {
  if (!t.default_palette_id) return fail(TextureDecodeError::MissingPalette{});
  auto palette = fetch(*t.default_palette_id);
  if (!palette) return fail(TextureDecodeError::PaletteFetch{std::move(palette).error()});
  const std::span<const std::uint8_t> src = t.source_data;
  if (src.size() / Step < n) return fail(TextureDecodeError::InsufficientData{});

  const std::vector<std::uint32_t>& colors = palette->colors;
  const std::uint8_t* s = src.data();
  // Any index at or beyond the palette fails the whole conversion, whichever pixel has it, so
  // one pass for the largest index replaces a check per pixel.
  constexpr std::size_t kIndices = Step == 1 ? 256 : 65536;
  const auto max_index = Step == 1 ? k.max_index8 : k.max_index16;
  if (colors.size() < kIndices && n > 0 && max_index(s, n) >= colors.size()) {
    return fail(TextureDecodeError::PaletteIndexOutOfRange{});
  }
  // The colours an index can reach, converted once to output words.
  std::vector<std::uint32_t> words(std::min(colors.size(), kIndices));
  for (std::size_t c = 0; c < words.size(); ++c) words[c] = swap_red_blue(colors[c]);
  Rgba out(n * 4);
  if constexpr (Step == 1) {
    k.palette8(s, words.data(), words.size(), out.data(), n);
  } else {
    k.palette16(s, words.data(), out.data(), n);
  }
  return out;
}

}  // namespace

[[nodiscard]] DatResult<Texture> Texture::unpack(std::span<const std::uint8_t> bytes) {
  return detail::read_whole_dat<Texture>(bytes, &Texture::read);
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, TextureDecodeError> Texture::to_rgba8(
    const PaletteFetch& fetch) const {
  return kernels::to_rgba8(*this, fetch, kernels::best_isa());
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, TextureDecodeError> kernels::to_rgba8(
    const Texture& texture, const PaletteFetch& fetch, Isa isa) {
  const kernels::detail::PixelKernels& k = kernels::detail::table(isa);
  const std::int32_t width = texture.width;
  const std::int32_t height = texture.height;
  // Sizes are widened to 64 bits and taken as unsigned, so a negative side is a huge count.
  const auto w = static_cast<std::uint64_t>(static_cast<std::int64_t>(width));
  const auto h = static_cast<std::uint64_t>(static_cast<std::int64_t>(height));
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(w, h, &n)) return fail(TextureDecodeError::DimensionOverflow{});
  if (n > kMaxDecodedPixels) return fail(TextureDecodeError::DimensionOverflow{});

  const std::span<const std::uint8_t> src = texture.source_data;
  using K = TextureFormat::Kind;
  const TextureFormat fmt = texture.format();
  switch (fmt.kind) {
    case K::R8G8B8:
      return convert_direct<3>(src, n, k.r8g8b8);
    case K::A8R8G8B8:
      return convert_direct<4>(src, n, k.bgra);
    case K::A8:  // the byte is grey, not alpha
    case K::L8:
      return convert_direct<1>(src, n, k.grey);
    case K::B8G8R8:
      return convert_direct<3>(src, n, k.b8g8r8);
    case K::P8:
      return convert_indexed<1>(texture, n, fetch, k);
    case K::Index16:
      return convert_indexed<2>(texture, n, fetch, k);
    // n is within kMaxDecodedPixels here, so both sides are non-negative unless n is 0, and the
    // decoders see the same size as n.
    case K::Dxt1:
      return k.dxt1(src, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    case K::Dxt3:
      return k.dxt3(src, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    case K::Dxt5:
      return k.dxt5(src, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    case K::Undefined:
    case K::R5G6B5:
    case K::A4R4G4B4:
    case K::Other:
      break;
  }
  return fail(TextureDecodeError::UnsupportedFormat{fmt});
}

}  // namespace dat
