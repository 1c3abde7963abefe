#pragma once
// An image's box-averaged reduction to the power-of-two sizes the archive holds.

#include <cstdint>
#include <vector>

namespace labelled {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // row-major, 4 bytes a pixel
};

// The largest power of two not above `side`, nor above `limit`.
std::uint32_t power_of_two_at_most(std::uint32_t side, std::uint32_t limit);

// The image reduced to power_of_two_at_most(side, limit) on each side: each output pixel the
// mean of the source pixels it covers, weighted by the share of each it covers, rounded to
// nearest. An image already of that size comes back unchanged.
Image reduce_to_power_of_two(const Image& image, std::uint32_t limit);

}  // namespace labelled
