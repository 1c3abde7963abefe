#pragma once
// A surface's appearance as a short vector of numbers, for finding the surfaces that look
// alike: colour in a perceptual space (CIELAB mean and spread, a coarse histogram of hue and
// chroma, the mean opacity) and structure at four scales of a box pyramid (how strong the
// luminance gradients are, and how much they lean to one direction). The Euclidean distance
// between two descriptors is their dissimilarity; each part is weighed by a fixed scale (see
// appearance.cpp). Computed from the full image by one thread in a fixed order, so the same
// pixels give the same bytes whatever the thread count.

#include <array>
#include <cstdint>
#include <span>

namespace world {

inline constexpr std::size_t kAppearanceDims = 24;
using Appearance = std::array<float, kAppearanceDims>;

// The descriptor of an RGBA8 image (rows top to bottom) of `width` x `height` pixels; all
// zero for an empty one.
Appearance appearance_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace world
