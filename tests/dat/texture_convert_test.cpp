// Texture::to_rgba8: every format row, every failure, and the order of the checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dat/file_type/dxt.hpp"
#include "dat/file_type/texture.hpp"
#include "tests/support/records.hpp"
#include "writer/dxt_encoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Err = dat::TextureDecodeError;
using test_support::texture;
namespace fc = dat::format_code;

// A fetch that records its calls and serves one palette (or fails).
struct FakeFetch {
  // Ids in call order, so tests can check both how often the fetch ran and which id it was asked
  // for.
  std::vector<std::uint32_t> calls;
  std::expected<dat::Palette, std::string> answer;

  // The lambda captures this, so it must not outlive the FakeFetch, and a copy made after fn()
  // still records into the old object.
  dat::PaletteFetch fn() {
    return [this](std::uint32_t id) {
      calls.push_back(id);
      // Returns a copy of the stored answer on every call, so repeated calls see the same palette
      // or the same error.
      return answer;
    };
  }
};

FakeFetch serving(std::vector<std::uint32_t> colors) {
  // The palette's own id is 0x0400002A whatever id the texture asks for.
  return FakeFetch{{}, dat::Palette{0x0400002A, std::move(colors)}};
}

TEST(PixelConversion, DirectFormats) {
  struct Case {
    std::uint32_t format;
    std::int32_t w, h;
    Bytes src;
    Bytes rgba;
  };
  // R8G8B8 bytes are read as B, G, R: 0x10, 0x20, 0x30 gives R 0x30, G 0x20, B 0x10. B8G8R8 copies
  // in order, A8R8G8B8 reads B, G, R, A, and A8 and L8 both copy the byte into R, G and B with
  // alpha 255.
  const Case cases[] = {
      {fc::R8G8B8, 1, 1, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10, 255}},
      {fc::B8G8R8, 1, 1, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30, 255}},
      {fc::A8R8G8B8, 1, 1, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
      {fc::A8, 1, 1, {0x7F}, {0x7F, 0x7F, 0x7F, 255}},
      {fc::L8, 1, 1, {0x7F}, {0x7F, 0x7F, 0x7F, 255}},
      // pixels in source order; bytes beyond the image are ignored
      {fc::R8G8B8, 2, 1, {1, 2, 3, 4, 5, 6, 9}, {3, 2, 1, 255, 6, 5, 4, 255}},
      {fc::A8R8G8B8, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
      {fc::L8, 3, 1, {0, 128, 255, 1}, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
      // no pixels: an empty image, even from no data
      {fc::A8R8G8B8, 0, 5, {}, {}},
      {fc::R8G8B8, 0, -7, {}, {}},
      {fc::Dxt1, 0, 4, {}, {}},
  };
  // Direct formats never need a palette, so the fetch supplied to every case must stay uncalled.
  FakeFetch fetch = serving({});
  for (const auto& c : cases) {
    auto r = texture(c.format, c.w, c.h, c.src).to_rgba8(fetch.fn());
    ASSERT_TRUE(r.has_value()) << c.format;
    EXPECT_EQ(*r, c.rgba) << c.format << " " << c.w << "x" << c.h;
  }
  EXPECT_TRUE(fetch.calls.empty());
}

TEST(PixelConversion, ShortSourceIsInsufficientData) {
  const std::pair<std::uint32_t, std::size_t> needs[] = {
      {fc::R8G8B8, 3}, {fc::B8G8R8, 3}, {fc::A8R8G8B8, 4}, {fc::A8, 1}, {fc::L8, 1}};
  for (const auto& [format, per_pixel] : needs) {
    // One byte short of a 3×2 image in each format; A8R8G8B8, for example, needs 24 bytes and gets
    // 23.
    const Bytes src(per_pixel * 6 - 1, 0);
    auto r = texture(format, 3, 2, src).to_rgba8(serving({}).fn());
    ASSERT_FALSE(r.has_value()) << format;
    EXPECT_TRUE(r.error().is<Err::InsufficientData>()) << format;
  }
}

TEST(PixelConversion, IndexedFormats) {
  FakeFetch fetch = serving({0x80FF0000, 0xFF00FF00});
  // Palette entries unpack as A in the top byte, then R, G, B: 0x80FF0000 gives R 255, G 0, B 0, A
  // 0x80.
  auto p8 = texture(fc::P8, 2, 1, {0, 1}, 0x0400002A).to_rgba8(fetch.fn());
  ASSERT_TRUE(p8.has_value());
  EXPECT_EQ(*p8, (Bytes{255, 0, 0, 0x80, 0, 255, 0, 255}));
  EXPECT_EQ(fetch.calls, std::vector<std::uint32_t>{0x0400002A});  // once, not per pixel

  std::vector<std::uint32_t> big(258, 0);
  big[257] = 0x11223344;
  FakeFetch fetch16 = serving(big);
  // Index16 is little-endian: bytes 0x01, 0x01 give index 1 + 256 = 257, whose colour 0x11223344
  // comes out as 0x22, 0x33, 0x44, 0x11.
  auto i16 = texture(fc::Index16, 1, 1, {0x01, 0x01}, 7).to_rgba8(fetch16.fn());
  ASSERT_TRUE(i16.has_value());
  EXPECT_EQ(*i16, (Bytes{0x22, 0x33, 0x44, 0x11}));
  EXPECT_EQ(fetch16.calls, std::vector<std::uint32_t>{7});
}

TEST(PixelConversion, IndexedFailuresInOrder) {
  struct Case {
    const char* what;
    dat::Texture tex;
    FakeFetch fetch;
    std::size_t expected_calls;
    bool (*check)(const Err&);
  };
  // The rows follow the order of the checks: palette id before the fetch, fetch result before the
  // data length, length before any index. Index16 bytes 0x00, 0x01 are index 256, one past the
  // last of 256 colours, and an empty palette rejects even index 0.
  Case cases[] = {
      {"no palette id: fetch not called", texture(fc::P8, 1, 1, {0}), serving({1}), 0,
       [](const Err& e) { return e.is<Err::MissingPalette>(); }},
      {"Index16 without palette id", texture(fc::Index16, 1, 1, {0, 0}), serving({1}), 0,
       [](const Err& e) { return e.is<Err::MissingPalette>(); }},
      {"fetch fails before the length is looked at", texture(fc::P8, 4, 4, {}, 5),
       FakeFetch{{}, std::unexpected(std::string("0x00000005: File ID 00000005 not found"))}, 1,
       [](const Err& e) {
         // The fetch's message must reach the error unchanged.
         const auto* f = std::get_if<Err::PaletteFetch>(&e.value);
         return f && f->message == "0x00000005: File ID 00000005 not found";
       }},
      {"short data after a good fetch", texture(fc::P8, 2, 2, {0, 0, 0}, 5), serving({1}), 1,
       [](const Err& e) { return e.is<Err::InsufficientData>(); }},
      {"short Index16 data", texture(fc::Index16, 2, 1, {0, 0, 0}, 5), serving({1}), 1,
       [](const Err& e) { return e.is<Err::InsufficientData>(); }},
      {"P8 index 2 of two colours", texture(fc::P8, 3, 1, {0, 2, 0}, 5), serving({1, 2}), 1,
       [](const Err& e) { return e.is<Err::PaletteIndexOutOfRange>(); }},
      {"Index16 index 256 of 256 colours", texture(fc::Index16, 1, 1, {0x00, 0x01}, 5),
       serving(std::vector<std::uint32_t>(256, 0)), 1,
       [](const Err& e) { return e.is<Err::PaletteIndexOutOfRange>(); }},
      {"empty palette", texture(fc::P8, 1, 1, {0}, 5), serving({}), 1,
       [](const Err& e) { return e.is<Err::PaletteIndexOutOfRange>(); }},
  };
  // Not const: fn() hands out a lambda that appends to each case's own calls.
  for (auto& c : cases) {
    auto r = c.tex.to_rgba8(c.fetch.fn());
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_TRUE(c.check(r.error())) << c.what;
    // Zero calls when there is no palette id and exactly one otherwise, whether the conversion
    // then succeeds or fails.
    EXPECT_EQ(c.fetch.calls.size(), c.expected_calls) << c.what;
  }
}

// The output pixel of source pixel i by the conversion table, one pixel at a time.
Bytes reference_rgba(std::uint32_t format, const Bytes& src, std::size_t n,
                     const std::vector<std::uint32_t>& colors) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) {
    // Only reached with n ≥ 1, so the source is never empty here.
    const std::uint8_t* s = &src[0];
    std::uint32_t c = 0;
    switch (format) {
      case fc::R8G8B8: out.insert(out.end(), {s[3 * i + 2], s[3 * i + 1], s[3 * i], 255}); break;
      case fc::B8G8R8: out.insert(out.end(), {s[3 * i], s[3 * i + 1], s[3 * i + 2], 255}); break;
      case fc::A8R8G8B8:
        out.insert(out.end(), {s[4 * i + 2], s[4 * i + 1], s[4 * i], s[4 * i + 3]});
        break;
      case fc::A8:
      case fc::L8: out.insert(out.end(), {s[i], s[i], s[i], 255}); break;
      case fc::P8:
      case fc::Index16:
        // at() throws on an index past the palette, so the reference fails loudly; the test keeps
        // every index below the 300 colours.
        c = colors.at(format == fc::P8 ? s[i] : s[2 * i] + 256u * s[2 * i + 1]);
        // The word unpacks as R from bits 16–23, G from 8–15, B from 0–7 and A from 24–31.
        out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
        break;
    }
  }
  return out;
}

// Sizes around the widths of the vector paths (4 and 16 pixels) and their remainders, with
// the source exactly as long as the image needs, so no path may read past it.
TEST(PixelConversion, EverySizeMatchesThePerPixelTable) {
  std::uint32_t seed = 5;
  // next() yields 16 bits, and next()·65537 repeats them in both halves of the word: 0x1234
  // becomes 0x12341234.
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  std::vector<std::uint32_t> colors(300);
  for (auto& c : colors) c = next() * 65537u;
  const std::pair<std::uint32_t, std::size_t> formats[] = {
      {fc::R8G8B8, 3}, {fc::B8G8R8, 3}, {fc::A8R8G8B8, 4}, {fc::A8, 1},
      {fc::L8, 1},     {fc::P8, 1},     {fc::Index16, 2}};
  for (const auto& [format, step] : formats) {
    for (const std::int32_t w : {1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 33, 64, 100}) {
      for (const std::int32_t h : {1, 3}) {
        const std::size_t n = static_cast<std::size_t>(w) * h;
        // The source is exactly n·step bytes, with nothing after the last pixel.
        Bytes src(n * step);
        for (auto& b : src) b = static_cast<std::uint8_t>(next());
        if (format == fc::Index16)
          for (std::size_t i = 1; i < src.size(); i += 2) src[i] &= 0;  // indices below 256
        FakeFetch f = serving(colors);
        const auto t = texture(format, w, h, src, 0x0400002A);
        const auto got = t.to_rgba8(f.fn());
        // Uses std::expected's bool conversion: true only when the conversion succeeded.
        ASSERT_TRUE(got) << format << " " << w << "x" << h;
        EXPECT_EQ(*got, reference_rgba(format, src, n, colors)) << format << " " << w << "x" << h;
      }
    }
  }
}

// One index past the palette fails the conversion wherever it sits, and one at the last
// colour does not.
TEST(PixelConversion, AnyIndexPastThePaletteFails) {
  for (const std::uint32_t format : {fc::P8, fc::Index16}) {
    // Each case is a 10×10 image of index 0 except pixel at, set first to colours − 1 (the last
    // valid index) and then to colours (the first invalid one). Pixel 16 sits at a multiple of the
    // 16-pixel width and 99 is the last. Only the low byte is written, which is enough since
    // colours ≤ 200.
    const std::size_t step = format == fc::P8 ? 1 : 2;
    for (const std::size_t at : {0u, 5u, 16u, 99u}) {
      for (const std::size_t colours : {1u, 37u, 200u}) {
        Bytes src(100 * step, 0);
        src[at * step] = static_cast<std::uint8_t>(colours - 1);
        FakeFetch ok = serving(std::vector<std::uint32_t>(colours, 0xFF102030u));
        EXPECT_TRUE(texture(format, 10, 10, src, 7).to_rgba8(ok.fn())) << at << " " << colours;
        src[at * step] = static_cast<std::uint8_t>(colours);
        // A fresh fetch per conversion, so each has its own recorder.
        FakeFetch bad = serving(std::vector<std::uint32_t>(colours, 0xFF102030u));
        const auto r = texture(format, 10, 10, src, 7).to_rgba8(bad.fn());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<Err::PaletteIndexOutOfRange>()) << at << " " << colours;
      }
    }
    // A high byte makes an Index16 index large.
    if (format == fc::Index16) {
      Bytes src(8, 0);
      src[7] = 1;  // pixel 3 has index 256
      FakeFetch f = serving(std::vector<std::uint32_t>(256, 1));
      const auto r = texture(format, 4, 1, src, 7).to_rgba8(f.fn());
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is<Err::PaletteIndexOutOfRange>());
    }
  }
}

// A code the conversion doesn't handle comes back in the error with both its kind and its raw
// value: 23 is R5G6B5, 26 is A4R4G4B4, 0 is Undefined, and 22 or any unlisted code is Other.
TEST(PixelConversion, UnsupportedFormatsCarryTheirFormat) {
  using K = dat::TextureFormat::Kind;
  const std::pair<std::uint32_t, K> cases[] = {
      {0, K::Undefined}, {23, K::R5G6B5}, {26, K::A4R4G4B4}, {22, K::Other}, {0x12345678, K::Other}};
  for (const auto& [raw, kind] : cases) {
    auto r = texture(raw, 1, 1, {1, 2, 3, 4}).to_rgba8(serving({}).fn());
    ASSERT_FALSE(r.has_value()) << raw;
    const auto* u = std::get_if<Err::UnsupportedFormat>(&r.error().value);
    ASSERT_NE(u, nullptr) << raw;
    EXPECT_EQ(u->format, (dat::TextureFormat{kind, raw}));
  }
}

// Size is checked before anything else: an unsupported format 23, an empty source and a P8 needing
// a palette all report DimensionOverflow, and the fetch is never called.
TEST(PixelConversion, DimensionChecksComeBeforeTheFormat) {
  struct Case {
    std::int32_t w, h;
    std::uint32_t format;
  };
  const Case cases[] = {
      // a negative side is a huge unsigned count: the product overflows 64 bits
      {-1, 2, fc::A8R8G8B8}, {-1, 2, fc::P8}, {-1, 2, 23}, {2, -1, fc::Dxt1}, {-1, -1, fc::L8},
      // fits in 64 bits but exceeds the 8192 × 8192 bound (-1 × 1 is 2^64 - 1 pixels)
      {-1, 1, fc::A8R8G8B8}, {1, -1, fc::P8}, {8193, 8192, fc::L8}, {8192, 8193, fc::Dxt5},
      {65536, 65536, 23}, {INT32_MAX, INT32_MAX, fc::R8G8B8},
  };
  for (const auto& c : cases) {
    FakeFetch fetch = serving({1});
    auto r = texture(c.format, c.w, c.h, {}, 5).to_rgba8(fetch.fn());
    ASSERT_FALSE(r.has_value()) << c.w << "x" << c.h;
    EXPECT_TRUE(r.error().is<Err::DimensionOverflow>()) << c.w << "x" << c.h << " " << c.format;
    EXPECT_TRUE(fetch.calls.empty());
  }

  // Exactly at the bound the size is accepted and the format decides.
  auto at_bound = texture(fc::L8, 8192, 8192, {}).to_rgba8(serving({}).fn());
  ASSERT_FALSE(at_bound.has_value());
  EXPECT_TRUE(at_bound.error().is<Err::InsufficientData>());
  // A single pixel with no data fails on data, not on size.
  auto one_row = texture(fc::A8R8G8B8, 1, 1, {}).to_rgba8(serving({}).fn());
  ASSERT_FALSE(one_row.has_value());
  EXPECT_TRUE(one_row.error().is<Err::InsufficientData>());
}

TEST(PixelConversion, DxtFormatsUseTheDecodersAndNeverFailOnShortData) {
  // An 8×4 image is two 4×4 blocks side by side, 128 bytes of RGBA.
  Bytes rgba(8 * 4 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
  const std::pair<std::uint32_t, Bytes> cases[] = {
      {fc::Dxt1, writer::encode_dxt1(rgba, 8, 4)},
      {fc::Dxt3, writer::encode_dxt3(rgba, 8, 4)},
      {fc::Dxt5, writer::encode_dxt5(rgba, 8, 4)},
  };
  for (const auto& [format, data] : cases) {
    // Expected pixels come from the standalone decoders, so to_rgba8 must give the same output as
    // decompressing with them at 8×4.
    const auto expected = format == fc::Dxt1   ? dat::decompress_dxt1(data, 8, 4)
                          : format == fc::Dxt3 ? dat::decompress_dxt3(data, 8, 4)
                                               : dat::decompress_dxt5(data, 8, 4);
    auto r = texture(format, 8, 4, data).to_rgba8(serving({}).fn());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, expected);

    // Half the data: the first block decodes, the second stays zero.
    const Bytes half(data.begin(), data.begin() + data.size() / 2);
    auto partial = texture(format, 8, 4, half).to_rgba8(serving({}).fn());
    ASSERT_TRUE(partial.has_value());
    // The output keeps the full size even though only one block was decoded.
    ASSERT_EQ(partial->size(), 8u * 4 * 4);
    for (int y = 0; y < 4; ++y) {
      for (int x = 4; x < 8; ++x) {
        // Pixels x = 4 to 7 belong to the missing second block, and every one of their bytes,
        // alpha included, must be zero.
        for (int c = 0; c < 4; ++c) EXPECT_EQ((*partial)[(y * 8 + x) * 4 + c], 0);
      }
      // The first 16 bytes of each row are four pixels of the first block and must equal the full
      // decode.
      for (int x = 0; x < 16; ++x) EXPECT_EQ((*partial)[y * 32 + x], expected[y * 32 + x]);
    }
  }
}

}  // namespace
