#pragma once
// Pictures made smaller (or larger) by averaging: each output pixel is the mean of the source
// pixels it covers, each weighted by how much of it is covered. Detailed textures stay their
// average colour instead of the speckle that sampling one pixel in many gives.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace pictures {

// The larger view's long side in pixels.
inline constexpr std::uint32_t kPreviewEdge = 256;

// `rgba` (width x height pixels of 4 bytes, rows top to bottom; alpha is not read) scaled to
// out_width x out_height RGB pixels. An image without pixels, or a buffer shorter than its
// size, gives black pixels.
std::vector<std::uint8_t> box_scale_rgb(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t out_width,
                                        std::uint32_t out_height);

// The larger view's size: the image's own when its long side is at most kPreviewEdge, else
// scaled to kPreviewEdge on the long side (the short side rounded, at least 1).
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height);

}  // namespace pictures
