// The labelled world's textures reduced to power-of-two sizes by area-weighted box averaging.
#include <gtest/gtest.h>

#include "bench/labelled/image_reduce.hpp"

namespace {

using labelled::Image;

Image grey_row(std::vector<std::uint8_t> values, std::uint32_t height = 1) {
  Image image{static_cast<std::uint32_t>(values.size()), height, {}};
  for (std::uint32_t y = 0; y < height; ++y)
    for (const std::uint8_t v : values) image.rgba.insert(image.rgba.end(), {v, v, v, 255});
  return image;
}

TEST(LabelledImages, PowerOfTwoAtMost) {
  EXPECT_EQ(labelled::power_of_two_at_most(1, 512), 1u);
  EXPECT_EQ(labelled::power_of_two_at_most(3, 512), 2u);
  EXPECT_EQ(labelled::power_of_two_at_most(512, 512), 512u);
  EXPECT_EQ(labelled::power_of_two_at_most(1000, 512), 512u);
  EXPECT_EQ(labelled::power_of_two_at_most(2048, 512), 512u);
  EXPECT_EQ(labelled::power_of_two_at_most(300, 512), 256u);
}

TEST(LabelledImages, ReductionAveragesWhatEachPixelCovers) {
  // Halving: each output pixel the plain mean of two (rounded to nearest).
  const Image halved = labelled::reduce_to_power_of_two(grey_row({10, 20, 30, 41}), 2);
  ASSERT_EQ(halved.width, 2u);
  EXPECT_EQ(halved.rgba[0], 15);
  EXPECT_EQ(halved.rgba[4], 36);  // 35.5 rounds up
  EXPECT_EQ(halved.rgba[3], 255);
  // Three to two: output 0 covers source 0 whole and half of source 1.
  const Image thirds = labelled::reduce_to_power_of_two(grey_row({0, 90, 180}, 2), 512);
  ASSERT_EQ(thirds.width, 2u);
  ASSERT_EQ(thirds.height, 2u);
  EXPECT_EQ(thirds.rgba[0], 30);   // (0 + 45) / 1.5
  EXPECT_EQ(thirds.rgba[4], 150);  // (45 + 180) / 1.5
  EXPECT_EQ(thirds.rgba[8], 30);   // the second row likewise
  // Already a power of two within the limit: unchanged.
  const Image same = grey_row({1, 2, 3, 4});
  EXPECT_EQ(labelled::reduce_to_power_of_two(same, 512).rgba, same.rgba);
}

}  // namespace
