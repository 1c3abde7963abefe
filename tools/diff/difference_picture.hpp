#pragma once
// The picture of a change of pixels: the new thumbnail dimmed to a third, with every pixel
// that differs from the old thumbnail in the colour of how much it changed (the largest change
// of its red, green or blue, 1 to 255) on a heat scale from violet through red and orange to
// yellow and white. Every colour of the scale has a channel above 85, which the dimmed
// picture cannot hold, so that a change of a single pixel, however small, still stands out,
// and small and large changes look different.

#include <array>
#include <cstdint>
#include <optional>

#include "pictures/png_decode.hpp"  // pictures::RgbImage

namespace diff {

// The scale's stops: a change and its colour; between two stops each channel is interpolated
// linearly, rounded down.
struct HeatStop {
  int change;
  std::uint8_t rgb[3];
};
inline constexpr std::array<HeatStop, 5> kHeatScale = {{
    {1, {120, 0, 255}},
    {64, {255, 0, 128}},
    {128, {255, 96, 0}},
    {192, {255, 255, 0}},
    {255, {255, 255, 255}},
}};

// The colour of a change of `change` (1 to 255).
std::array<std::uint8_t, 3> heat_colour(int change);

struct DifferencePicture {
  pictures::RgbImage image;
  std::uint64_t differing = 0;  // pixels marked
};

// nullopt when the two thumbnails differ in size (runs with different tiles): their pixels
// do not correspond.
std::optional<DifferencePicture> difference_picture(const pictures::RgbImage& old_thumbnail,
                                                    const pictures::RgbImage& new_thumbnail);

}  // namespace diff
