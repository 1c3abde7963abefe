#pragma once
// A surface's appearance as a short vector of numbers, for finding the surfaces that look
// alike: colour in a perceptual space (CIELAB mean, spread and a coarse histogram, and the
// mean opacity) and structure at four scales of a box pyramid (how strong the luminance
// gradients are and how much they lean to one direction). Euclidean distance between two
// descriptors is the dissimilarity; every component is scaled so that its usual range is
// about 0 to 1. Computed from the full image by one thread in a fixed order, so the same
// pixels give the same bytes on any machine thread count.

#include <array>
#include <cstdint>
#include <span>

namespace world {

inline constexpr std::size_t kAppearanceDims = 28;
using Appearance = std::array<float, kAppearanceDims>;

// The descriptor of an RGBA8 image (rows top to bottom) of `width` x `height` pixels; all
// zero for an empty one.
Appearance appearance_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace world
