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

ScaledPair box_scale_rgb_pair(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                              std::uint32_t large_width, std::uint32_t large_height, std::uint32_t small_width,
                              std::uint32_t small_height) {
  const std::uint64_t w = width, h = height;
  const bool nested = w != 0 && h != 0 && large_width != 0 && large_height != 0 && small_width != 0 &&
                      small_height != 0 && rgba.size() / 4 / w >= h && w % large_width == 0 &&
                      h % large_height == 0 && large_width % small_width == 0 && large_height % small_height == 0;
  const std::uint64_t kx = nested ? w / large_width : 0, ky = nested ? h / large_height : 0;
  const std::uint64_t n = kx * ky;
  if (!nested || n > (std::uint64_t{1} << 24)) {
    return {box_scale_rgb(rgba, width, height, large_width, large_height),
            box_scale_rgb(rgba, width, height, small_width, small_height)};
  }
  ScaledPair out;
  out.large.resize(std::size_t{large_width} * large_height * 3);
  if (n == 1) {
    // The large picture is the image itself.
    for (std::size_t i = 0, pixels = std::size_t{large_width} * large_height; i < pixels; ++i) {
      out.large[3 * i] = rgba[4 * i];
      out.large[3 * i + 1] = rgba[4 * i + 1];
      out.large[3 * i + 2] = rgba[4 * i + 2];
    }
    out.small = box_scale_rgb(rgba, width, height, small_width, small_height);
    return out;
  }
  // Row by row, as whole_blocks: each large row's block sums, rounded into the large picture,
  // are also added into the sums of the small row they fall in (the small picture's blocks are
  // whole groups of the large one's, so their sums are exact).
  const std::uint32_t mx = large_width / small_width, my = large_height / small_height;
  const std::uint64_t n_small = n * mx * my;
  out.small.resize(std::size_t{small_width} * small_height * 3);
  std::vector<std::uint32_t> acc(std::size_t{large_width} * 3);
  std::vector<std::uint64_t> small_acc(std::size_t{small_width} * 3, 0);
  // A block of a power of two pixels (every texture's) divides by a shift.
  const bool shift_large = (n & (n - 1)) == 0, shift_small = (n_small & (n_small - 1)) == 0;
  const int large_shift = std::countr_zero(n), small_shift = std::countr_zero(n_small);
  for (std::uint32_t oy = 0; oy < large_height; ++oy) {
    std::fill(acc.begin(), acc.end(), 0u);
    for (std::uint64_t y = oy * ky; y < (oy + 1) * ky; ++y) {
      const std::uint8_t* row = rgba.data() + y * w * 4;
      switch (kx) {
        case 2: add_row<std::uint32_t, 2>(row, large_width, 2, acc.data()); break;
        case 4: add_row<std::uint32_t, 4>(row, large_width, 4, acc.data()); break;
        case 8: add_row<std::uint32_t, 8>(row, large_width, 8, acc.data()); break;
        default: add_row<std::uint32_t, 0>(row, large_width, kx, acc.data()); break;
      }
    }
    std::uint8_t* large = &out.large[std::size_t{oy} * large_width * 3];
    for (std::size_t i = 0; i < acc.size(); ++i) {
      const std::uint64_t rounded = std::uint64_t{acc[i]} + n / 2;
      large[i] = static_cast<std::uint8_t>(shift_large ? rounded >> large_shift : rounded / n);
    }
    for (std::uint32_t sx = 0; sx < small_width; ++sx) {
      const std::uint32_t* p = &acc[std::size_t{sx} * mx * 3];
      for (std::uint32_t x = 0; x < mx; ++x, p += 3) {
        small_acc[3 * sx] += p[0];
        small_acc[3 * sx + 1] += p[1];
        small_acc[3 * sx + 2] += p[2];
      }
    }
    if ((oy + 1) % my != 0) continue;
    std::uint8_t* small = &out.small[std::size_t{oy / my} * small_width * 3];
    for (std::size_t i = 0; i < small_acc.size(); ++i) {
      const std::uint64_t rounded = small_acc[i] + n_small / 2;
      small[i] = static_cast<std::uint8_t>(shift_small ? rounded >> small_shift : rounded / n_small);
    }
    std::fill(small_acc.begin(), small_acc.end(), 0);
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
