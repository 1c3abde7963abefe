#include "pictures/box_scale.hpp"

#include <algorithm>
#include <bit>

namespace pictures {

namespace {

// How much of source pixel `s` output pixel `o` covers, for `src` pixels scaled to `dst`: in
// units of 1/dst source pixel, so that an output pixel's weights add up to `src`.
struct Cover {
  std::uint32_t source = 0;
  std::uint32_t weight = 0;
};

// The covers of every output pixel, flattened, and where each output pixel's begin.
struct Covers {
  std::vector<Cover> items;
  std::vector<std::size_t> begin;  // dst + 1 entries
};

Covers covers(std::uint64_t src, std::uint64_t dst) {
  Covers c;
  c.begin.reserve(dst + 1);
  for (std::uint64_t o = 0; o < dst; ++o) {
    c.begin.push_back(c.items.size());
    // Output o spans [o*src, (o+1)*src) and source s spans [s*dst, (s+1)*dst), both in the
    // same units.
    const std::uint64_t lo = o * src, hi = (o + 1) * src;
    for (std::uint64_t s = lo / dst; s * dst < hi && s < src; ++s) {
      const std::uint64_t overlap = std::min(hi, (s + 1) * dst) - std::max(lo, s * dst);
      c.items.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(overlap)});
    }
  }
  c.begin.push_back(c.items.size());
  return c;
}

// Adds a source row to the sums of its output pixels, each of `kx` source pixels (KX when
// known at compile time, else 0).
template <class Sum, std::uint64_t KX>
void add_row(const std::uint8_t* p, std::uint32_t out_width, std::uint64_t kx, Sum* acc) {
  const std::uint64_t width = KX != 0 ? KX : kx;
  for (std::uint32_t ox = 0; ox < out_width; ++ox, acc += 3) {
    Sum r = 0, g = 0, b = 0;
    for (std::uint64_t j = 0; j < width; ++j, p += 4) {
      r += p[0];
      g += p[1];
      b += p[2];
    }
    acc[0] += r;
    acc[1] += g;
    acc[2] += b;
  }
}

// The common case (textures are powers of two): each output pixel is a whole block of kx x ky
// source pixels, all of equal weight; one pass. Rounded exactly as the general case rounds.
template <class Sum>
void whole_blocks(const std::uint8_t* rgba, std::uint64_t w, std::uint32_t out_width,
                  std::uint32_t out_height, std::uint64_t kx, std::uint64_t ky,
                  std::uint8_t* out) {
  std::vector<Sum> acc(std::size_t{out_width} * 3);
  // The general case gives (sum * out_width * out_height + w * h / 2) / (w * h); with w * h =
  // n * out_width * out_height that is (sum + n / 2) / n for every n, odd or even. A block of
  // a power of two pixels (every texture's) divides by a shift.
  const std::uint64_t n = kx * ky;
  const bool power_of_two = (n & (n - 1)) == 0;
  const int shift = std::countr_zero(n);
  for (std::uint32_t oy = 0; oy < out_height; ++oy) {
    std::fill(acc.begin(), acc.end(), Sum{0});
    for (std::uint64_t y = oy * ky; y < (oy + 1) * ky; ++y) {
      const std::uint8_t* row = rgba + y * w * 4;
      // The usual block widths unrolled by the compiler.
      switch (kx) {
        case 1: add_row<Sum, 1>(row, out_width, 1, acc.data()); break;
        case 2: add_row<Sum, 2>(row, out_width, 2, acc.data()); break;
        case 4: add_row<Sum, 4>(row, out_width, 4, acc.data()); break;
        case 8: add_row<Sum, 8>(row, out_width, 8, acc.data()); break;
        default: add_row<Sum, 0>(row, out_width, kx, acc.data()); break;
      }
    }
    std::uint8_t* dst = out + std::size_t{oy} * out_width * 3;
    for (std::size_t i = 0; i < acc.size(); ++i) {
      const std::uint64_t rounded = std::uint64_t{acc[i]} + n / 2;
      dst[i] = static_cast<std::uint8_t>(power_of_two ? rounded >> shift : rounded / n);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> box_scale_rgb(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t out_width,
                                        std::uint32_t out_height) {
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 3, 0);
  const std::uint64_t w = width, h = height;
  if (w == 0 || h == 0 || out.empty() || rgba.size() / 4 / w < h) return out;
  if (w % out_width == 0 && h % out_height == 0) {
    const std::uint64_t kx = w / out_width, ky = h / out_height;
    if (kx * ky <= (std::uint64_t{1} << 24)) {
      whole_blocks<std::uint32_t>(rgba.data(), w, out_width, out_height, kx, ky, out.data());
    } else {
      whole_blocks<std::uint64_t>(rgba.data(), w, out_width, out_height, kx, ky, out.data());
    }
    return out;
  }
  const Covers across = covers(w, out_width);
  const Covers down = covers(h, out_height);
  // Rows first: each source row reduced to out_width sums (at most 255 * w each).
  std::vector<std::uint64_t> rows(std::size_t{out_width} * h * 3);
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* src = rgba.data() + y * w * 4;
    std::uint64_t* dst = &rows[y * out_width * 3];
    for (std::uint32_t o = 0; o < out_width; ++o) {
      std::uint64_t r = 0, g = 0, b = 0;
      for (std::size_t k = across.begin[o]; k < across.begin[o + 1]; ++k) {
        const std::uint8_t* p = src + std::size_t{across.items[k].source} * 4;
        const std::uint64_t weight = across.items[k].weight;
        r += weight * p[0];
        g += weight * p[1];
        b += weight * p[2];
      }
      dst[o * 3] = r;
      dst[o * 3 + 1] = g;
      dst[o * 3 + 2] = b;
    }
  }
  // Then columns; every output pixel's weights add up to w * h, rounded to nearest.
  const std::uint64_t total = w * h;
  std::vector<std::uint64_t> sum(std::size_t{out_width} * 3);
  for (std::uint32_t oy = 0; oy < out_height; ++oy) {
    std::fill(sum.begin(), sum.end(), 0);
    for (std::size_t k = down.begin[oy]; k < down.begin[oy + 1]; ++k) {
      const std::uint64_t* row = &rows[std::size_t{down.items[k].source} * out_width * 3];
      const std::uint64_t weight = down.items[k].weight;
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weight * row[i];
    }
    std::uint8_t* dst = &out[std::size_t{oy} * out_width * 3];
    for (std::size_t i = 0; i < sum.size(); ++i) {
      dst[i] = static_cast<std::uint8_t>((sum[i] + total / 2) / total);
    }
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longest = std::max(width, height);
  if (longest <= kPreviewEdge) return {width, height};
  const auto scaled = [&](std::uint32_t side) {
    const std::uint64_t v = (std::uint64_t{side} * kPreviewEdge + longest / 2) / longest;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 1));
  };
  return {scaled(width), scaled(height)};
}

}  // namespace pictures
