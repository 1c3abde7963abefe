/*
 * Compares two equally sized RGB thumbnails pixel by pixel. Each changed pixel is painted with a
 * heat colour for its largest channel change, and each unchanged pixel is the new one at a third
 * of its brightness.
 */
#include "diff/difference_picture.hpp"

#include <algorithm>
#include <cstdlib>

namespace diff {

// Clamps to the scale's range 1..255, then walks to the segment holding `change`. The `s + 2`
// bound keeps `s + 1` a valid stop. For example, change 96 lies in 64..128, giving
// ((255*32+255*32)/64, (0*32+96*32)/64, (128*32+0*32)/64) = (255, 48, 64).
std::array<std::uint8_t, 3> heat_colour(int change) {
  change = std::clamp(change, kHeatScale.front().change, kHeatScale.back().change);
  std::size_t s = 0;
  while (s + 2 < kHeatScale.size() && change > kHeatScale[s + 1].change) ++s;
  const HeatStop& a = kHeatScale[s];
  const HeatStop& b = kHeatScale[s + 1];
  std::array<std::uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    // Both weights are non-negative: the division rounds down.
    out[c] = static_cast<std::uint8_t>((a.rgb[c] * (b.change - change) + b.rgb[c] * (change - a.change)) /
                                       (b.change - a.change));
  }
  return out;
}

std::optional<DifferencePicture> difference_picture(const pictures::RgbImage& old_thumbnail,
                                                    const pictures::RgbImage& new_thumbnail) {
  // Also rejects equal dimensions with differing buffer lengths, so indexing both buffers by `p`
  // stays in range.
  if (old_thumbnail.width != new_thumbnail.width ||
      old_thumbnail.height != new_thumbnail.height ||
      old_thumbnail.rgb.size() != new_thumbnail.rgb.size()) {
    return std::nullopt;
  }
  DifferencePicture out;
  out.image.width = new_thumbnail.width;
  out.image.height = new_thumbnail.height;
  out.image.rgb.resize(new_thumbnail.rgb.size());
  // Steps one RGB triple at a time. `p + 2 <` keeps a trailing partial triple from being read.
  for (std::size_t p = 0; p + 2 < new_thumbnail.rgb.size(); p += 3) {
    const std::uint8_t* a = &old_thumbnail.rgb[p];
    const std::uint8_t* b = &new_thumbnail.rgb[p];
    std::uint8_t* o = &out.image.rgb[p];
    int change = 0;
    for (int c = 0; c < 3; ++c) change = std::max(change, std::abs(int{a[c]} - int{b[c]}));
    if (change > 0) {
      const auto heat = heat_colour(change);
      std::copy(heat.begin(), heat.end(), o);
      ++out.differing;
    } else {
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(b[c] / 3);
    }
  }
  return out;
}

}  // namespace diff
