#pragma once
// The picture of a change of pixels: the new thumbnail dimmed to a third, with every pixel
// that differs from the old thumbnail in full magenta (a colour the dimmed picture cannot
// hold), so that a change of a single pixel still stands out.

#include <cstdint>
#include <optional>

#include "png_decode.hpp"  // gallery::RgbImage

namespace diff {

inline constexpr std::uint8_t kMarked[3] = {255, 0, 255};

struct DifferencePicture {
  gallery::RgbImage image;
  std::uint64_t differing = 0;  // pixels marked
};

// nullopt when the two thumbnails differ in size (runs with different tiles): their pixels
// do not correspond.
std::optional<DifferencePicture> difference_picture(const gallery::RgbImage& old_thumbnail,
                                                    const gallery::RgbImage& new_thumbnail);

}  // namespace diff
