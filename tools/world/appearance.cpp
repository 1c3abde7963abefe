#include "appearance.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace world {

namespace {

// Each channel keeps its top 5 bits for the colour part: the image's colours are counted in
// 32,768 bins and each non-empty bin is converted to CIELAB once at its centre (a quantisation
// of at most 4/255 per channel, far below what the statistics resolve).
constexpr int kBits = 5;
constexpr int kBins = 1 << (3 * kBits);

// sRGB byte (the bin's centre) to linear light.
double linear(int bin) {
  const double c = (bin * 8 + 4) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Lab {
  double l, a, b;
};

// CIELAB under D65.
Lab lab_of(double r, double g, double b) {
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Components 0 to 19: mean L, a, b; their standard deviations; the share of pixels in 4
// lightness bands and in a 3 x 3 grid of (a, b) (square roots, so that the histogram part of
// the distance is the Hellinger distance); the mean opacity.
void colour_part(std::span<const std::uint8_t> rgba, std::size_t n, Appearance& out) {
  std::vector<std::uint32_t> counts(kBins, 0);
  double alpha = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &rgba[4 * i];
    ++counts[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)];
    alpha += p[3];
  }
  std::array<double, 32> lin{};
  for (int i = 0; i < 32; ++i) lin[i] = linear(i);
  double sum[3] = {}, sq[3] = {}, bands[4] = {}, grid[9] = {};
  for (int bin = 0; bin < kBins; ++bin) {
    if (counts[bin] == 0) continue;
    const double c = counts[bin];
    const Lab v = lab_of(lin[bin >> 10], lin[(bin >> 5) & 31], lin[bin & 31]);
    const double values[3] = {v.l, v.a, v.b};
    for (int k = 0; k < 3; ++k) {
      sum[k] += c * values[k];
      sq[k] += c * values[k] * values[k];
    }
    bands[std::clamp(static_cast<int>(v.l / 25.0), 0, 3)] += c;
    const auto third = [](double t) { return t < -10.0 ? 0 : t <= 10.0 ? 1 : 2; };
    grid[third(v.a) * 3 + third(v.b)] += c;
  }
  const double count = static_cast<double>(n);
  const double mean_scale[3] = {100.0, 50.0, 50.0}, spread_scale[3] = {50.0, 25.0, 25.0};
  for (int k = 0; k < 3; ++k) {
    const double mean = sum[k] / count;
    const double variance = std::max(0.0, sq[k] / count - mean * mean);
    out[k] = static_cast<float>(mean / mean_scale[k]);
    out[3 + k] = static_cast<float>(std::sqrt(variance) / spread_scale[k]);
  }
  for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<float>(0.5 * std::sqrt(bands[i] / count));
  for (int i = 0; i < 9; ++i) out[10 + i] = static_cast<float>(0.5 * std::sqrt(grid[i] / count));
  out[19] = static_cast<float>(0.5 * alpha / (255.0 * count));
}

// Components 20 to 27, two per scale (the full image, then halved three times by 2 x 2 box
// averages): the root mean square luminance gradient, and its anisotropy (0 for structure
// without a direction, 1 for stripes), from the orientation energies at 0, 45, 90 and 135
// degrees, which do not depend on which way the stripes run. Gradients wrap around the edges,
// as tiled textures do. A scale smaller than 4 pixels on a side has neither (0).
void structure_part(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                    Appearance& out) {
  std::vector<float> y(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < y.size(); ++i) {
    const std::uint8_t* p = &rgba[4 * i];
    y[i] = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
  }
  std::uint32_t w = width, h = height;
  for (int scale = 0; scale < 4; ++scale) {
    if (w < 4 || h < 4) break;
    double e0 = 0, e45 = 0, e90 = 0, e135 = 0;
    for (std::uint32_t r = 0; r < h; ++r) {
      const float* row = &y[static_cast<std::size_t>(r) * w];
      const float* up = &y[static_cast<std::size_t>(r == 0 ? h - 1 : r - 1) * w];
      const float* down = &y[static_cast<std::size_t>(r + 1 == h ? 0 : r + 1) * w];
      float s0 = 0, s45 = 0, s90 = 0, s135 = 0;  // one row in single precision, then added
      for (std::uint32_t c = 0; c < w; ++c) {
        const std::uint32_t left = c == 0 ? w - 1 : c - 1, right = c + 1 == w ? 0 : c + 1;
        const float gx = 0.5f * (row[right] - row[left]);
        const float gy = 0.5f * (down[c] - up[c]);
        const float d1 = gx + gy, d2 = gx - gy;
        s0 += gx * gx;
        s90 += gy * gy;
        s45 += 0.5f * d1 * d1;
        s135 += 0.5f * d2 * d2;
      }
      e0 += s0;
      e45 += s45;
      e90 += s90;
      e135 += s135;
    }
    const double pixels = static_cast<double>(w) * h;
    const double energy = e0 + e90;  // equal to e45 + e135
    out[20 + 2 * scale] = static_cast<float>(4.0 * std::sqrt(energy / pixels));
    out[21 + 2 * scale] = energy <= 1e-12 ? 0.0f
                                          : static_cast<float>(0.5 * std::hypot(e0 - e90, e45 - e135) / energy);
    // The next scale: each pixel the mean of a 2 x 2 block (an odd last row or column dropped).
    const std::uint32_t nw = w / 2, nh = h / 2;
    for (std::uint32_t r = 0; r < nh; ++r) {
      for (std::uint32_t c = 0; c < nw; ++c) {
        const std::size_t a = static_cast<std::size_t>(2 * r) * w + 2 * c, b = a + w;
        y[static_cast<std::size_t>(r) * nw + c] = 0.25f * ((y[a] + y[a + 1]) + (y[b] + y[b + 1]));
      }
    }
    w = nw;
    h = nh;
  }
}

}  // namespace

Appearance appearance_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Appearance out{};
  const std::size_t n = static_cast<std::size_t>(width) * height;
  if (n == 0 || rgba.size() / 4 < n) return out;
  colour_part(rgba, n, out);
  structure_part(rgba, width, height, out);
  return out;
}

}  // namespace world
