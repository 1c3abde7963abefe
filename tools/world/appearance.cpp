#include "world/appearance.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace world {

namespace {

// Each channel keeps its top 4 bits for the colour part: the image's colours are counted in
// 4,096 bins, each converted to CIELAB at its centre (a quantisation of at most 8/255 per
// channel, below what the coarse statistics resolve; a small table, cleared for each surface).
constexpr int kBins = 1 << 12;

struct Lab {
  float l, a, b;
};

// CIELAB under D65 of an sRGB colour given as linear light.
Lab lab_of(double r, double g, double b) {
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {static_cast<float>(116.0 * fy - 16.0), static_cast<float>(500.0 * (fx - fy)),
          static_cast<float>(200.0 * (fy - fz))};
}

// Every bin's colour in CIELAB, computed once (a constant, the same on every call).
const std::vector<Lab>& lab_table() {
  static const std::vector<Lab> table = [] {
    std::array<double, 16> lin{};
    for (int i = 0; i < 16; ++i) {
      const double c = (i * 16 + 8) / 255.0;
      lin[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    std::vector<Lab> t(kBins);
    for (int bin = 0; bin < kBins; ++bin) t[bin] = lab_of(lin[bin >> 8], lin[(bin >> 4) & 15], lin[bin & 15]);
    return t;
  }();
  return table;
}

// Components 0 to 15: mean L, a, b; their standard deviations; the share of pixels in each
// cell of a 3 x 3 grid of (a, b) (square roots, so that the histogram part of the distance is
// the Hellinger distance); the mean opacity. The weights of the parts (and of the structure's)
// are those under which a surface's 12 nearest most often shared its material on a world of
// 409 real textures labelled by material; lightness bands and a heavier spread made that
// agreement worse.
void colour_part(const std::vector<std::uint8_t>& rgba, std::size_t n, Appearance& out) {
  // Counted first, then each colour present converted once, in the order first met.
  std::vector<std::uint32_t> counts(kBins, 0);
  std::vector<std::uint16_t> present;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &rgba[4 * i];
    const unsigned bin = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
    if (counts[bin]++ == 0) present.push_back(static_cast<std::uint16_t>(bin));
  }
  std::uint64_t alpha = 0;
  for (std::size_t i = 0; i < n; ++i) alpha += rgba[4 * i + 3];
  const std::vector<Lab>& table = lab_table();
  double sum[3] = {}, sq[3] = {}, grid[9] = {};
  for (const std::uint16_t bin : present) {
    const double c = counts[bin];
    const Lab v = table[bin];
    const double values[3] = {v.l, v.a, v.b};
    for (int k = 0; k < 3; ++k) {
      sum[k] += c * values[k];
      sq[k] += c * values[k] * values[k];
    }
    const auto third = [](double t) { return t < -10.0 ? 0 : t <= 10.0 ? 1 : 2; };
    grid[third(v.a) * 3 + third(v.b)] += c;
  }
  const double count = static_cast<double>(n);
  const double mean_scale[3] = {100.0, 50.0, 50.0}, spread_scale[3] = {200.0, 100.0, 100.0};
  for (int k = 0; k < 3; ++k) {
    const double mean = sum[k] / count;
    const double variance = std::max(0.0, sq[k] / count - mean * mean);
    out[k] = static_cast<float>(mean / mean_scale[k]);
    out[3 + k] = static_cast<float>(std::sqrt(variance) / spread_scale[k]);
  }
  for (int i = 0; i < 9; ++i) out[6 + i] = static_cast<float>(0.5 * std::sqrt(grid[i] / count));
  out[15] = static_cast<float>(static_cast<double>(alpha) / (255.0 * count));
}

// Luminance in 10 bits (0 to 1020) and the gradients between pixels two apart: integer sums,
// exact in any order, and quick. A row is summed in spans short enough for 32 bits.
constexpr int kSpan = 256;

struct Energies {
  std::int64_t e0 = 0, e90 = 0, d1 = 0, d2 = 0;  // gx², gy², (gx + gy)², (gx - gy)²
};

void add_row(const std::uint16_t* up, const std::uint16_t* row, const std::uint16_t* down, std::uint32_t w,
             Energies& e) {
  const auto pixel = [&](std::uint32_t c, std::uint32_t left, std::uint32_t right, Energies& to) {
    const int gx = int{row[right]} - int{row[left]}, gy = int{down[c]} - int{up[c]};
    to.e0 += gx * gx;
    to.e90 += gy * gy;
    to.d1 += (gx + gy) * (gx + gy);
    to.d2 += (gx - gy) * (gx - gy);
  };
  pixel(0, w - 1, 1, e);
  pixel(w - 1, w - 2, 0, e);
  for (std::size_t begin = 1; begin + 1 < w; begin += kSpan) {
    const std::size_t end = std::min<std::size_t>(w - 1, begin + kSpan);
    // Differences in 16 bits (at most 2,040 in size) squared into 32-bit sums: the form the
    // compiler turns into multiply-and-add vector instructions.
    std::int32_t s0 = 0, s90 = 0, s1 = 0, s2 = 0;
    for (std::size_t c = begin; c < end; ++c) {
      const auto gx = static_cast<std::int16_t>(row[c + 1] - row[c - 1]);
      const auto gy = static_cast<std::int16_t>(down[c] - up[c]);
      const auto d1 = static_cast<std::int16_t>(gx + gy), d2 = static_cast<std::int16_t>(gx - gy);
      s0 += std::int32_t{gx} * gx;
      s90 += std::int32_t{gy} * gy;
      s1 += std::int32_t{d1} * d1;
      s2 += std::int32_t{d2} * d2;
    }
    e.e0 += s0;
    e.e90 += s90;
    e.d1 += s1;
    e.d2 += s2;
  }
}

// Components 16 to 23, two per scale (the first level, then halved three times by 2 x 2 box
// averages): the root mean square luminance gradient, and its anisotropy (0 for structure
// without a direction, 0.7 for stripes), from the orientation energies at 0, 45, 90 and 135
// degrees, which do not depend on which way the stripes run. Gradients wrap around the edges,
// as tiled textures do. A scale smaller than 4 pixels on a side has neither (0).
void structure_part(std::vector<std::uint16_t> y, std::uint32_t w, std::uint32_t h, Appearance& out) {
  for (int scale = 0; scale < 4; ++scale) {
    if (w < 4 || h < 4) break;
    Energies e;
    for (std::uint32_t r = 0; r < h; ++r) {
      add_row(&y[static_cast<std::size_t>(r == 0 ? h - 1 : r - 1) * w], &y[static_cast<std::size_t>(r) * w],
              &y[static_cast<std::size_t>(r + 1 == h ? 0 : r + 1) * w], w, e);
    }
    // In units of the full luminance range, for gradients over two pixels: (g / 1020 / 2)².
    constexpr double kUnit = 1.0 / (1020.0 * 1020.0 * 4.0);
    const double pixels = static_cast<double>(w) * h;
    const double e0 = static_cast<double>(e.e0) * kUnit, e90 = static_cast<double>(e.e90) * kUnit;
    const double e45 = 0.5 * static_cast<double>(e.d1) * kUnit, e135 = 0.5 * static_cast<double>(e.d2) * kUnit;
    const double energy = e0 + e90;  // equal to e45 + e135
    out[16 + 2 * scale] = static_cast<float>(2.8 * std::sqrt(energy / pixels));
    out[17 + 2 * scale] = energy <= 0.0 ? 0.0f
                                        : static_cast<float>(0.7 * std::hypot(e0 - e90, e45 - e135) / energy);
    // The next scale: each pixel the rounded mean of a 2 x 2 block (an odd last row or column
    // dropped).
    const std::uint32_t nw = w / 2, nh = h / 2;
    for (std::uint32_t r = 0; r < nh; ++r) {
      const std::uint16_t* a = &y[static_cast<std::size_t>(2 * r) * w];
      const std::uint16_t* b = a + w;
      std::uint16_t* to = &y[static_cast<std::size_t>(r) * nw];
      for (std::size_t c = 0; c < nw; ++c)
        to[c] = static_cast<std::uint16_t>((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1] + 2) >> 2);
    }
    w = nw;
    h = nh;
  }
}

// The first level of the box pyramid, from every pixel of the image: each pixel the rounded
// mean of a 2 x 2 block of the image (an odd last row or column dropped), and its luminance in
// 10 bits (0 to 1020, from the block's sums). An image with a side of one pixel is
// its own first level. The descriptor is measured on this level and below: measured on the
// full image as well, it took longer than decoding the surface (the world run's budget for it
// is a tenth), and the neighbours it found agreed about as often.
struct FirstLevel {
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint16_t> luminance;
  std::uint32_t width = 0, height = 0;
};

FirstLevel first_level(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  FirstLevel out;
  const auto luma8 = [](const std::uint8_t* p) { return (77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8; };
  if (width < 2 || height < 2) {
    out.width = width;
    out.height = height;
    out.rgba.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{width} * height * 4));
    out.luminance.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < out.luminance.size(); ++i)
      out.luminance[i] = static_cast<std::uint16_t>(4 * luma8(&rgba[4 * i]));
    return out;
  }
  out.width = width / 2;
  out.height = height / 2;
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  out.luminance.resize(std::size_t{out.width} * out.height);
  // Each pair of rows added byte by byte first, then each pair of pixels as one word of four
  // 16-bit channel sums (each at most 1,020): two simple loops the compiler vectorises.
  std::vector<std::uint16_t> pair(std::size_t{width} * 4);
  for (std::uint32_t r = 0; r < out.height; ++r) {
    const std::uint8_t* a = &rgba[std::size_t{2 * r} * width * 4];
    const std::uint8_t* b = a + std::size_t{width} * 4;
    for (std::size_t i = 0; i < pair.size(); ++i) pair[i] = static_cast<std::uint16_t>(a[i] + b[i]);
    std::uint8_t* to = &out.rgba[std::size_t{r} * out.width * 4];
    std::uint16_t* y = &out.luminance[std::size_t{r} * out.width];
    for (std::size_t c = 0; c < out.width; ++c) {
      std::uint64_t left, right;
      std::memcpy(&left, &pair[8 * c], 8);
      std::memcpy(&right, &pair[8 * c + 4], 8);
      const std::uint64_t sum = left + right;  // red, green, blue, alpha from the low end
      const auto red = static_cast<std::uint32_t>(sum & 0xFFFF), green = static_cast<std::uint32_t>((sum >> 16) & 0xFFFF);
      const auto blue = static_cast<std::uint32_t>((sum >> 32) & 0xFFFF);
      // Every channel's rounded mean at once: what a shift carries into a channel's top bits
      // is masked away.
      const std::uint64_t mean = ((sum + 0x0002000200020002ull) >> 2) & 0x00FF00FF00FF00FFull;
      const auto packed = static_cast<std::uint32_t>((mean & 0xFF) | ((mean >> 8) & 0xFF00) |
                                                     ((mean >> 16) & 0xFF0000) | ((mean >> 24) & 0xFF000000));
      std::memcpy(to + 4 * c, &packed, 4);
      y[c] = static_cast<std::uint16_t>((77u * red + 150u * green + 29u * blue + 128u) >> 8);
    }
  }
  return out;
}

}  // namespace

Appearance appearance_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Appearance out{};
  const std::size_t n = static_cast<std::size_t>(width) * height;
  if (n == 0 || rgba.size() / 4 < n) return out;
  FirstLevel level = first_level(rgba, width, height);
  colour_part(level.rgba, std::size_t{level.width} * level.height, out);
  structure_part(std::move(level.luminance), level.width, level.height, out);
  return out;
}

}  // namespace world
