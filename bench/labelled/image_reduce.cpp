/*
 * Shrinks an RGBA image to power-of-two sides by separable area averaging. spans() works out, for
 * one axis, which source samples each output sample overlaps and by what fraction;
 * reduce_to_power_of_two applies the horizontal spans to every source row into a buffer of
 * doubles, then the vertical spans to that buffer, rounding only once at the end.
 */
#include "bench/labelled/image_reduce.hpp"

#include <algorithm>

namespace labelled {
namespace {

// Weights of the source samples each output sample covers along one axis: output k covers
// source [k * ratio, (k + 1) * ratio).
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

// `to` must be nonzero and at most `from`, so ratio is at least 1. Example from 6 to 4: ratio 1.5;
// output 1 covers [1.5, 3.0), first 1, last 2, weights 0.5/1.5 = 1/3 and 1/1.5 = 2/3.
std::vector<Span> spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> out(to);
  const double ratio = static_cast<double>(from) / to;
  for (std::uint32_t k = 0; k < to; ++k) {
    const double lo = k * ratio, hi = (k + 1) * ratio;
    const auto first = static_cast<std::uint32_t>(lo);
    // The 1e-9 keeps a span ending exactly on a sample boundary from taking the next sample with a
    // weight of zero.
    const auto last = std::min<std::uint32_t>(from - 1, static_cast<std::uint32_t>(hi - 1e-9));
    out[k].first = first;
    for (std::uint32_t s = first; s <= last; ++s)
      out[k].weights.push_back((std::min<double>(s + 1, hi) - std::max<double>(s, lo)) / ratio);
  }
  return out;
}

}  // namespace

// Returns at least 1, even for a side or limit of 0; e.g. side 300 with limit 1024 gives 256, with
// limit 128 gives 128.
std::uint32_t power_of_two_at_most(std::uint32_t side, std::uint32_t limit) {
  std::uint32_t p = 1;
  while (p * 2 <= side && p * 2 <= limit) p *= 2;
  return p;
}

Image reduce_to_power_of_two(const Image& image, std::uint32_t limit) {
  const std::uint32_t w = power_of_two_at_most(image.width, limit);
  const std::uint32_t h = power_of_two_at_most(image.height, limit);
  if (w == image.width && h == image.height) return image;
  const std::vector<Span> xs = spans(image.width, w), ys = spans(image.height, h);
  // Rows first, into doubles, then columns.
  std::vector<double> rows(std::size_t{w} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::size_t i = 0; i < xs[x].weights.size(); ++i) {
        const std::uint8_t* px = &image.rgba[(std::size_t{y} * image.width + xs[x].first + i) * 4];
        double* out = &rows[(std::size_t{y} * w + x) * 4];
        for (int c = 0; c < 4; ++c) out[c] += xs[x].weights[i] * px[c];
      }
  Image out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (std::size_t i = 0; i < ys[y].weights.size(); ++i) {
        const double* px = &rows[(std::size_t{ys[y].first + static_cast<std::uint32_t>(i)} * w + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += ys[y].weights[i] * px[c];
      }
      for (int c = 0; c < 4; ++c)
        out.rgba[(std::size_t{y} * w + x) * 4 + c] =
            static_cast<std::uint8_t>(std::clamp(sum[c] + 0.5, 0.0, 255.0));
    }
  return out;
}

}  // namespace labelled
