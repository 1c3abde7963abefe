// The pictures' averaging: each output pixel the mean of the pixels it covers, weighted by how
// much it covers of each; and the larger view's size.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pictures/box_scale.hpp"
#include "pictures/jpeg_encode.hpp"

namespace {

// RGBA pixels from grey levels (alpha 0: it is not read).
std::vector<std::uint8_t> grey(std::initializer_list<std::uint8_t> levels) {
  std::vector<std::uint8_t> rgba;
  for (std::uint8_t v : levels) rgba.insert(rgba.end(), {v, v, v, 0});
  return rgba;
}

std::vector<std::uint8_t> grey_rgb(std::initializer_list<std::uint8_t> levels) {
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t v : levels) rgb.insert(rgb.end(), {v, v, v});
  return rgb;
}

TEST(BoxScale, AveragesThePixelsEachOutputPixelCovers) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> rgba;
    std::uint32_t w, h, out_w, out_h;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      // Sampling one pixel of four gives black or white; the average is the grey seen.
      {"checkerboard to one pixel", grey({0, 255, 255, 0}), 2, 2, 1, 1, grey_rgb({128})},
      // Output 0 covers pixel 0 and half of pixel 1: (2*0 + 90) / 3; output 1 the other half
      // and pixel 2: (90 + 2*180) / 3.
      {"three to two, partly covered", grey({0, 90, 180}), 3, 1, 2, 1, grey_rgb({30, 150})},
      {"rows and columns alike", grey({0, 90, 180}), 1, 3, 1, 2, grey_rgb({30, 150})},
      {"one pixel made larger", grey({77}), 1, 1, 3, 2, grey_rgb({77, 77, 77, 77, 77, 77})},
      {"same size unchanged", grey({1, 2, 3, 4}), 2, 2, 2, 2, grey_rgb({1, 2, 3, 4})},
      {"fewer pixels than the size: black", grey({200, 200}), 2, 2, 1, 1, grey_rgb({0})},
      {"no pixels: black", {}, 0, 0, 2, 1, grey_rgb({0, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pictures::box_scale_rgb(c.rgba, c.w, c.h, c.out_w, c.out_h), c.want) << c.name;
  }
  // Channels apart: red averaged on its own.
  const std::vector<std::uint8_t> two = {200, 0, 10, 255, 100, 50, 30, 255};
  EXPECT_EQ(pictures::box_scale_rgb(two, 2, 1, 1, 1), (std::vector<std::uint8_t>{150, 25, 20}));
}

// The average by its definition: every output pixel's rectangle intersected with every source
// pixel, in exact fractions of a pixel, rounded half up.
std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                    std::uint32_t h, std::uint32_t ow, std::uint32_t oh) {
  std::vector<std::uint8_t> out;
  const auto overlap = [](std::uint64_t o, std::uint64_t src, std::uint64_t dst, std::uint64_t s) {
    const std::uint64_t lo = std::max(o * src, s * dst), hi = std::min((o + 1) * src, (s + 1) * dst);
    return hi > lo ? hi - lo : 0;
  };
  for (std::uint32_t oy = 0; oy < oh; ++oy) {
    for (std::uint32_t ox = 0; ox < ow; ++ox) {
      for (int c = 0; c < 3; ++c) {
        std::uint64_t sum = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t x = 0; x < w; ++x) {
            sum += overlap(ox, w, ow, x) * overlap(oy, h, oh, y) * rgba[(y * w + x) * 4 + c];
          }
        }
        const std::uint64_t total = std::uint64_t{w} * h;
        out.push_back(static_cast<std::uint8_t>((sum + total / 2) / total));
      }
    }
  }
  return out;
}

TEST(BoxScale, AgreesWithTheDefinitionOnWholeBlocksAndFractions) {
  std::uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const std::uint32_t sizes[][4] = {{8, 8, 4, 4},  {8, 4, 2, 1},  {16, 8, 4, 4}, {6, 9, 3, 3},
                                    {7, 5, 3, 2},  {5, 7, 4, 6},  {2, 3, 5, 4},  {64, 32, 5, 5},
                                    {32, 32, 32, 32}, {9, 1, 3, 1}};
  for (const auto& sz : sizes) {
    std::vector<std::uint8_t> rgba(std::size_t{sz[0]} * sz[1] * 4);
    for (auto& v : rgba) v = static_cast<std::uint8_t>(next() >> 24);
    EXPECT_EQ(pictures::box_scale_rgb(rgba, sz[0], sz[1], sz[2], sz[3]),
              reference(rgba, sz[0], sz[1], sz[2], sz[3]))
        << sz[0] << " x " << sz[1] << " to " << sz[2] << " x " << sz[3];
  }
}

TEST(BoxScale, TheLargerViewIs256OnTheLongSideOrItsOwnSize) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(pictures::preview_size(512, 512), (Size{256, 256}));
  EXPECT_EQ(pictures::preview_size(512, 128), (Size{256, 64}));
  EXPECT_EQ(pictures::preview_size(300, 1024), (Size{75, 256}));
  EXPECT_EQ(pictures::preview_size(256, 100), (Size{256, 100}));
  EXPECT_EQ(pictures::preview_size(64, 32), (Size{64, 32}));
  EXPECT_EQ(pictures::preview_size(1000, 1), (Size{256, 1}));
}

TEST(JpegEncode, EncodesOrSaysWhyNot) {
  const auto rgb = grey_rgb({10, 20, 30, 40, 50, 60});
  auto jpeg = pictures::encode_jpeg_rgb(rgb, 3, 2);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);  // start of image
  EXPECT_EQ((*jpeg)[jpeg->size() - 2], 0xFF);
  EXPECT_EQ((*jpeg)[jpeg->size() - 1], 0xD9);  // end of image
  EXPECT_FALSE(pictures::encode_jpeg_rgb(rgb, 0, 2).has_value());
  EXPECT_FALSE(pictures::encode_jpeg_rgb(rgb, 3, 3).has_value());  // fewer pixels than 3 x 3
}

}  // namespace
