// The seam of the fast kernels: every instruction set the CPU supports writes the same bytes
// (or fails the same way) as the scalar kernels, for every format, on random inputs of odd
// sizes around each vector path's group width.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "dat/file_type/pixel_kernels.hpp"
#include "dat/file_type/texture.hpp"
#include "tests/support/records.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using dat::kernels::Isa;
namespace fc = dat::format_code;

// Sides below, at and above the group widths of the vector paths (4, 16 and 64 pixels).
constexpr std::uint32_t kWidths[] = {1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 33, 63, 64, 65, 127, 129};
constexpr std::uint32_t kHeights[] = {1, 2, 3, 5};

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::vector<std::uint32_t> random_colours(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint32_t> out(n);
  for (auto& c : out) c = static_cast<std::uint32_t>(rng());
  return out;
}

// The vector instruction sets this CPU runs; the scalar one is the reference.
std::vector<Isa> vector_isas() {
  const auto all = dat::kernels::supported_isas();
  return std::vector<Isa>(all.begin() + 1, all.end());
}

std::string describe(const dat::Texture& t, Isa isa) {
  std::string out(dat::kernels::isa_name(isa));
  out.append(" format ").append(std::to_string(t.format_raw)).append(" ");
  out.append(std::to_string(t.width)).append("x").append(std::to_string(t.height));
  return out;
}

// Same pixels, or the same failure.
void expect_like_scalar(const dat::Texture& t, const std::vector<std::uint32_t>& colours) {
  const dat::PaletteFetch fetch = [&](std::uint32_t) -> std::expected<dat::Palette, std::string> {
    return dat::Palette{0x04000001, colours};
  };
  const auto want = dat::kernels::to_rgba8(t, fetch, Isa::Scalar);
  for (const Isa isa : vector_isas()) {
    const auto got = dat::kernels::to_rgba8(t, fetch, isa);
    ASSERT_EQ(got.has_value(), want.has_value()) << describe(t, isa);
    if (want) {
      ASSERT_EQ(*got, *want) << describe(t, isa);
    } else {
      ASSERT_EQ(got.error().value.index(), want.error().value.index()) << describe(t, isa);
    }
  }
}

TEST(PixelKernels, SupportedSetsFormAChainFromScalar) {
  const auto isas = dat::kernels::supported_isas();
  ASSERT_FALSE(isas.empty());
  EXPECT_EQ(isas.front(), Isa::Scalar);
  for (std::size_t i = 1; i < isas.size(); ++i) {
    EXPECT_EQ(static_cast<int>(isas[i]), static_cast<int>(isas[i - 1]) + 1);
  }
  EXPECT_EQ(dat::kernels::best_isa(), isas.back());
  std::string names;
  for (const Isa isa : isas) names.append(" ").append(dat::kernels::isa_name(isa));
  RecordProperty("isas", names);
  std::cout << "kernels tested against scalar:" << names << "\n";
}

TEST(PixelKernels, DirectFormatsMatchScalar) {
  std::mt19937 rng(11);
  const std::pair<std::uint32_t, std::size_t> formats[] = {
      {fc::A8, 1}, {fc::L8, 1}, {fc::R8G8B8, 3}, {fc::B8G8R8, 3}, {fc::A8R8G8B8, 4}};
  for (const auto& [format, step] : formats) {
    for (const std::uint32_t w : kWidths) {
      for (const std::uint32_t h : kHeights) {
        const std::size_t n = std::size_t{w} * h;
        for (const std::size_t length : {step * n, step * n + 5, step * n - 1}) {
          expect_like_scalar(test_support::texture(format, static_cast<std::int32_t>(w),
                                                   static_cast<std::int32_t>(h),
                                                   random_bytes(rng, length)),
                             {});
        }
      }
    }
  }
}

TEST(PixelKernels, PalettedFormatsMatchScalar) {
  std::mt19937 rng(12);
  for (const std::uint32_t w : kWidths) {
    for (const std::uint32_t h : kHeights) {
      const std::size_t n = std::size_t{w} * h;
      // P8: a full palette, a short one (some indices beyond it), and short data.
      const Bytes p8 = random_bytes(rng, n);
      for (const std::size_t colours : {std::size_t{256}, std::size_t{200}, std::size_t{1}}) {
        expect_like_scalar(test_support::texture(fc::P8, static_cast<std::int32_t>(w),
                                                 static_cast<std::int32_t>(h), p8, 7),
                           random_colours(rng, colours));
      }
      // Index16: indices below the palette, then any index.
      Bytes i16(2 * n);
      for (std::size_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::uint16_t>(rng() % 300);
        i16[2 * i] = static_cast<std::uint8_t>(index);
        i16[2 * i + 1] = static_cast<std::uint8_t>(index >> 8);
      }
      expect_like_scalar(test_support::texture(fc::Index16, static_cast<std::int32_t>(w),
                                               static_cast<std::int32_t>(h), i16, 7),
                         random_colours(rng, 300));
      expect_like_scalar(test_support::texture(fc::Index16, static_cast<std::int32_t>(w),
                                               static_cast<std::int32_t>(h),
                                               random_bytes(rng, 2 * n), 7),
                         random_colours(rng, 40000));
    }
  }
}

TEST(PixelKernels, DxtFormatsMatchScalar) {
  std::mt19937 rng(13);
  const std::pair<std::uint32_t, std::size_t> formats[] = {
      {fc::Dxt1, 8}, {fc::Dxt3, 16}, {fc::Dxt5, 16}};
  for (const auto& [format, block] : formats) {
    for (const std::uint32_t w : kWidths) {
      for (const std::uint32_t h : kHeights) {
        const std::size_t blocks = std::size_t{(w + 3) / 4} * ((h + 3) / 4);
        // Random blocks reach both colour modes of DXT1 and both alpha modes of DXT5; the
        // data also ends early, and runs past the last block.
        for (const std::size_t length : {block * blocks, block * blocks / 2, block * blocks + 3}) {
          const Bytes data = random_bytes(rng, length);
          expect_like_scalar(test_support::texture(format, static_cast<std::int32_t>(w),
                                                   static_cast<std::int32_t>(h), data),
                             {});
          for (const Isa isa : vector_isas()) {
            const auto want = format == fc::Dxt1   ? dat::kernels::decompress_dxt1(data, w, h, Isa::Scalar)
                              : format == fc::Dxt3 ? dat::kernels::decompress_dxt3(data, w, h, Isa::Scalar)
                                                   : dat::kernels::decompress_dxt5(data, w, h, Isa::Scalar);
            const auto got = format == fc::Dxt1   ? dat::kernels::decompress_dxt1(data, w, h, isa)
                             : format == fc::Dxt3 ? dat::kernels::decompress_dxt3(data, w, h, isa)
                                                  : dat::kernels::decompress_dxt5(data, w, h, isa);
            ASSERT_EQ(got, want) << dat::kernels::isa_name(isa) << " " << w << "x" << h;
          }
        }
      }
    }
  }
}

// Every DXT5 alpha pair and every DXT3/DXT5 endpoint pair of interest: the vector palette
// arithmetic (divisions as products) against the scalar formulas, exhaustively for alpha.
TEST(PixelKernels, DxtPaletteArithmeticMatchesScalarForEveryAlphaPair) {
  Bytes blocks;
  for (unsigned a0 = 0; a0 < 256; ++a0) {
    for (unsigned a1 = 0; a1 < 256; ++a1) {
      const std::uint8_t block[16] = {static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1),
                                      0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA,  // indices 0..7 twice
                                      static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1),
                                      static_cast<std::uint8_t>(a1), static_cast<std::uint8_t>(a0),
                                      0xE4, 0xE4, 0xE4, 0xE4};
      blocks.insert(blocks.end(), block, block + 16);
    }
  }
  const std::uint32_t w = 4 * 256, h = 4 * 256;
  const auto want = dat::kernels::decompress_dxt5(blocks, w, h, Isa::Scalar);
  const auto want3 = dat::kernels::decompress_dxt3(blocks, w, h, Isa::Scalar);
  for (const Isa isa : vector_isas()) {
    EXPECT_TRUE(dat::kernels::decompress_dxt5(blocks, w, h, isa) == want) << dat::kernels::isa_name(isa);
    EXPECT_TRUE(dat::kernels::decompress_dxt3(blocks, w, h, isa) == want3) << dat::kernels::isa_name(isa);
  }
}

}  // namespace
