// Colour statistics (to the float's bit pattern) and the classifier's rules at their boundaries.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dat/surface_classify.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using dat::MaterialCategory;
using M = MaterialCategory;

// Comparing bit patterns instead of values tells 0.0f from -0.0f and lets a NaN match a NaN with
// the same bits, so every check built on this asks for the identical float, not merely an equal or
// close one.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A failing bit comparison would otherwise show only two unsigned integers, so the message also
// prints both values in decimal; each argument is evaluated more than once, so arguments must have
// no side effects.
#define EXPECT_SAME_FLOAT(actual, expected) \
  EXPECT_EQ(bits(actual), bits(expected)) << #actual << " = " << (actual) << ", expected " << (expected)

// Checks ten floats to the bit: three means, three deviations, then luminance, variance, hue and
// saturation. The tests use it where a change of input, such as cleared alpha, trailing bytes or
// no pixels, must leave every statistic exactly as it was.
void expect_same(const dat::SurfaceStats& a, const dat::SurfaceStats& b) {
  for (int c = 0; c < 3; ++c) {
    EXPECT_SAME_FLOAT(a.mean_rgb[c], b.mean_rgb[c]);
    EXPECT_SAME_FLOAT(a.std_dev[c], b.std_dev[c]);
  }
  EXPECT_SAME_FLOAT(a.luminance, b.luminance);
  EXPECT_SAME_FLOAT(a.variance, b.variance);
  EXPECT_SAME_FLOAT(a.dominant_hue, b.dominant_hue);
  EXPECT_SAME_FLOAT(a.saturation, b.saturation);
}

// The statistics worked out independently in long double, narrowed to float at the end.
struct LongDoubleStats {
  // Holds no hue or saturation, because the tests derive those from these float means through
  // emulated_hue_saturation.
  float mean[3], std_dev[3], luminance, variance;
};

// Sums in long double and narrows each result to float once, at the end. The channel deviations
// come from a second pass over the pixels around each mean, while the luminance variance uses the
// single-pass form E[y²] − mean².
LongDoubleStats long_double_stats(const Bytes& rgba) {
  // Integer division drops trailing bytes that don't fill a pixel, and byte 3 (alpha) of each
  // group is never read; with n of zero every mean would be 0/0, so the tests only pass buffers
  // holding at least one pixel.
  const std::size_t n = rgba.size() / 4;
  long double sum[3] = {}, sum_y = 0, sum_yy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    long double c[3];
    for (int k = 0; k < 3; ++k) c[k] = rgba[4 * i + k] / 255.0L;
    // For the lava pixel 200,40,30 this gives (200·0.299 + 40·0.587 + 30·0.114)/255 = 86.7/255 =
    // 0.34, the luminance checked further down.
    const long double y = c[0] * 0.299L + c[1] * 0.587L + c[2] * 0.114L;
    for (int k = 0; k < 3; ++k) sum[k] += c[k];
    sum_y += y;
    sum_yy += y * y;
  }
  LongDoubleStats s{};
  for (int k = 0; k < 3; ++k) {
    const long double mean = sum[k] / n;
    long double dev = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Each channel value is recomputed from its byte, so the pass needs no stored copy; for the
      // black and white pair the green deviations are ±0.5, dev is 0.5, and sqrt(0.5/2) = 0.5.
      const long double d = rgba[4 * i + k] / 255.0L - mean;
      dev += d * d;
    }
    s.mean[k] = static_cast<float>(mean);
    s.std_dev[k] = static_cast<float>(std::sqrt(dev / n));
  }
  const long double mean_y = sum_y / n;
  s.luminance = static_cast<float>(mean_y);
  // Clamps at zero because rounding in E[y²] − mean² can leave a tiny negative when all luminances
  // are equal; the black and white pair gives 0.5 − 0.25 = 0.25.
  s.variance = static_cast<float>(std::max(0.0L, sum_yy / n - mean_y * mean_y));
  return s;
}

// Hue and saturation of the float means, each float operation done as a double operation
// rounded to float: for + - * / that is exactly the float result (53 >= 2 * 24 + 2 bits).
std::pair<float, float> emulated_hue_saturation(const float m[3]) {
  // Each float-valued step goes through f, so every double intermediate is rounded where
  // single-precision arithmetic would round it.
  const auto f = [](double x) { return static_cast<float>(x); };
  const double r = m[0], g = m[1], b = m[2];
  // The maximum is taken on the float means, so channels compare equal exactly when their means
  // do; yellow 255,255,0 has R and G both at 1.0.
  const float cmax = std::max({m[0], m[1], m[2]});
  const float cmin = std::min({m[0], m[1], m[2]});
  // A maximum at or below 2^-23, black for instance, gives hue and saturation 0 without a
  // division; the same bound on delta catches grey, whose three channels are equal.
  if (cmax <= 0x1p-23f) return {0, 0};
  const float delta = f(double{cmax} - cmin);
  if (delta <= 0x1p-23f) return {0, 0};
  float h;
  // Red is tested before green, so a tie between them takes the red branch: yellow gives (1 − 0)/1
  // = 1, fmod leaves 1, and the hue is 60, which the case list states exactly.
  if (cmax == m[0]) {
    // In this branch g − b may be negative, as when red is largest and blue exceeds green; fmod
    // keeps the sign, and the hue < 0 step below adds 360.
    h = f(std::fmod(double{f((g - b) / delta)}, 6.0));  // fmod is exact
  } else if (cmax == m[1]) {
    // For 40,140,50 delta is 100/255 and (b − r)/delta rounds near 0.1, so the hue is about 2.1 ×
    // 60 = 126 before the float roundings.
    h = f(double{f((b - r) / delta)} + 2.0);
  } else {
    // For 30,60,160 the ratio is −30/130, so the hue is 60 × (4 − 30/130) ≈ 226.15.
    h = f(double{f((r - g) / delta)} + 4.0);
  }
  float hue = f(double{h} * 60.0);
  if (hue < 0) hue = f(double{hue} + 360.0);
  // Saturation is delta over the maximum: for the lava pixel 170/200 = 0.85, and its hue is 60 ×
  // 10/170 ≈ 3.529412.
  return {hue, f(double{delta} / cmax)};
}

// Each case checks compute_stats three ways: to the bit against both references, near the stated
// ratio, and, where exact is set, to the bit against the stated value. It then checks classify
// under the case's flags.
TEST(ColourStats, ExamplesToTheBit) {
  // hue and saturation: near the exact ratios of the mean colour; where the value is stated in
  // full (exact = true), the float must be that value's float.
  struct Case {
    Bytes rgba;
    // flags go unchanged to classify; the rows show 0x40 letting 200,40,30 be Lava while 0x50 or 0
    // leave it Generic, and 0x10 letting 30,60,160 be Water.
    std::uint32_t w, h, flags;
    double hue, saturation;
    bool exact;
    M category;
  };
  // Sand 200,170,110 has red largest and (170 − 110)/90 = 2/3, so its hue is exactly 40 and its
  // saturation 0.45; the black and white pair averages to grey, with luminance 0.5, variance 0.25
  // and saturation 0, and classifies as Stone.
  const Case cases[] = {
      {{255, 255, 255, 255}, 1, 1, 0, 0, 0, true, M::Snow},
      {{128, 128, 128, 255}, 1, 1, 0, 0, 0, true, M::Metal},
      {{200, 40, 30, 255}, 1, 1, 0x40, 3.529412, 0.85, false, M::Lava},
      {{200, 40, 30, 255}, 1, 1, 0x50, 3.529412, 0.85, false, M::Generic},
      {{200, 40, 30, 255}, 1, 1, 0, 3.529412, 0.85, false, M::Generic},
      {{30, 60, 160, 255}, 1, 1, 0x10, 240 - 60 * 30 / 130.0, 130 / 160.0, false, M::Water},
      {{30, 60, 160, 255}, 1, 1, 0, 240 - 60 * 30 / 130.0, 130 / 160.0, false, M::Generic},
      {{40, 140, 50, 255}, 1, 1, 0, 125.99999, 100 / 140.0, false, M::Foliage},
      {{200, 170, 110, 255}, 1, 1, 0, 40, 90 / 200.0, false, M::Sand},
      {{110, 70, 40, 255}, 1, 1, 0, 60 * 30 / 70.0, 70 / 110.0, false, M::Wood},
      {{170, 120, 80, 255}, 1, 1, 0, 60 * 40 / 90.0, 90 / 170.0, false, M::Dirt},
      {{0, 0, 0, 255, 255, 255, 255, 255}, 2, 1, 0, 0, 0, true, M::Stone},
      {{255, 255, 0, 255}, 1, 1, 0, 60, 1, true, M::Generic},
      {{0, 0, 0, 255}, 1, 1, 0, 0, 0, true, M::Generic},
  };
  for (const auto& c : cases) {
    // Several cases share a colour and differ only in flags, so the trace names both for any
    // failure inside the loop.
    SCOPED_TRACE(testing::Message() << int{c.rgba[0]} << "," << int{c.rgba[1]} << "," << int{c.rgba[2]}
                                    << " flags " << c.flags);
    const dat::SurfaceStats s = dat::compute_stats(c.rgba, c.w, c.h);
    const LongDoubleStats e = long_double_stats(c.rgba);
    for (int k = 0; k < 3; ++k) {
      EXPECT_SAME_FLOAT(s.mean_rgb[k], e.mean[k]);
      EXPECT_SAME_FLOAT(s.std_dev[k], e.std_dev[k]);
    }
    EXPECT_SAME_FLOAT(s.luminance, e.luminance);
    EXPECT_SAME_FLOAT(s.variance, e.variance);
    // The emulation starts from the long-double means narrowed to float, so its hue and saturation
    // can agree to the bit only because the float means were already required to match exactly
    // just above.
    const auto [hue, saturation] = emulated_hue_saturation(e.mean);
    EXPECT_SAME_FLOAT(s.dominant_hue, hue);
    EXPECT_SAME_FLOAT(s.saturation, saturation);
    // The tolerance is 1e-4 absolute for hues below 1 and relative above, for example ±0.0226
    // around 226.15, so approximate stated values such as 3.529412 pass without their last digit
    // mattering.
    EXPECT_NEAR(s.dominant_hue, c.hue, 1e-4 * std::max(1.0, c.hue));
    EXPECT_NEAR(s.saturation, c.saturation, 1e-6);
    if (c.exact) {
      EXPECT_SAME_FLOAT(s.dominant_hue, static_cast<float>(c.hue));
      EXPECT_SAME_FLOAT(s.saturation, static_cast<float>(c.saturation));
    }
    EXPECT_EQ(dat::classify(s, c.flags), c.category);
  }

  // Single-precision hue: computed in double and narrowed at the end it would be 126.
  EXPECT_SAME_FLOAT(dat::compute_stats(Bytes{40, 140, 50, 255}, 1, 1).dominant_hue, 125.99999f);
  // Unlike the foliage hue, the sand hue's single-precision steps land exactly on 40.
  EXPECT_SAME_FLOAT(dat::compute_stats(Bytes{200, 170, 110, 255}, 1, 1).dominant_hue, 40.0f);
  // Shown rounded as 3.529412; the single-precision steps give the float above it.
  const auto lava_stats = dat::compute_stats(Bytes{200, 40, 30, 255}, 1, 1);
  EXPECT_EQ(bits(lava_stats.dominant_hue), 0x4061E1E4u);
  EXPECT_SAME_FLOAT(lava_stats.saturation, 0.85f);

  // Values the examples state outright.
  const auto grey = dat::compute_stats(Bytes{128, 128, 128, 255}, 1, 1);
  // 128/255 = 0.5019608; grey's luminance equals its mean because the weights 0.299, 0.587 and
  // 0.114 add up to 1.
  EXPECT_SAME_FLOAT(grey.mean_rgb[0], 0.5019608f);
  EXPECT_SAME_FLOAT(grey.luminance, 0.5019608f);
  const auto lava = dat::compute_stats(Bytes{200, 40, 30, 255}, 1, 1);
  EXPECT_SAME_FLOAT(lava.luminance, 0.34f);
  const auto two = dat::compute_stats(Bytes{0, 0, 0, 255, 255, 255, 255, 255}, 2, 1);
  // Green values 0 and 1 around mean 0.5 give deviations of ±0.5, so the deviation divided by n
  // (not n − 1) is 0.5.
  EXPECT_SAME_FLOAT(two.std_dev[1], 0.5f);
  EXPECT_SAME_FLOAT(two.variance, 0.25f);
  const auto yellow = dat::compute_stats(Bytes{255, 255, 0, 255}, 1, 1);
  // Only the red and green weights count here: 0.299 + 0.587 = 0.886.
  EXPECT_SAME_FLOAT(yellow.luminance, 0.886f);
}

TEST(ColourStats, LargerImageMatchesLongDoubleAndIgnoresAlpha) {
  // 37 × 23 = 851 pixels, an odd count with no small power of two dividing it.
  const std::uint32_t w = 37, h = 23;
  Bytes rgba(std::size_t{w} * h * 4);
  std::uint32_t seed = 7;
  // The high bits of a fixed-seed linear congruential sequence give irregular bytes that are the
  // same on every run.
  for (auto& v : rgba) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  const dat::SurfaceStats s = dat::compute_stats(rgba, w, h);
  const LongDoubleStats e = long_double_stats(rgba);
  for (int k = 0; k < 3; ++k) {
    EXPECT_SAME_FLOAT(s.mean_rgb[k], e.mean[k]);
    EXPECT_SAME_FLOAT(s.std_dev[k], e.std_dev[k]);
  }
  EXPECT_SAME_FLOAT(s.luminance, e.luminance);
  EXPECT_SAME_FLOAT(s.variance, e.variance);

  Bytes clear = rgba;
  // Zeroing every alpha byte must leave all ten statistics bit-identical to those of the unchanged
  // image.
  for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
  clear.insert(clear.end(), {9, 9, 9, 9});  // bytes beyond 4n are ignored
  expect_same(dat::compute_stats(clear, w, h), s);
}

// The statistics evaluated directly from their definition: sequential double sums in buffer
// order, byte / 255.0, the two passes as written.
dat::SurfaceStats direct_stats(const Bytes& rgba, std::uint64_t n) {
  // Plain doubles summed in buffer order, one pixel after another; matching this to the bit means
  // compute_stats's sums round as this exact sequence does, and summing in another order or
  // grouping can change the low bits on larger images.
  double sr = 0, sg = 0, sb = 0, sy = 0, syy = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double r = rgba[4 * i] / 255.0, g = rgba[4 * i + 1] / 255.0, b = rgba[4 * i + 2] / 255.0;
    // The parentheses set the order: the red and green products are added first, then blue's.
    const double y = (r * 0.299 + g * 0.587) + b * 0.114;
    sr += r;
    sg += g;
    sb += b;
    sy += y;
    syy += y * y;
  }
  // The count is converted once, and every mean and deviation divides by this same double.
  const double c = static_cast<double>(n);
  const double mr = sr / c, mg = sg / c, mb = sb / c, my = sy / c;
  double var = syy / c - my * my;
  // The same clamp as the long-double reference, for an equal-luminance image whose difference
  // rounds below zero.
  if (var < 0) var = 0;
  double dr = 0, dg = 0, db = 0;
  // The second pass subtracts the double means, not their float narrowings.
  for (std::uint64_t i = 0; i < n; ++i) {
    const double a = rgba[4 * i] / 255.0 - mr, b = rgba[4 * i + 1] / 255.0 - mg,
                 d = rgba[4 * i + 2] / 255.0 - mb;
    dr += a * a;
    dg += b * b;
    db += d * d;
  }
  dat::SurfaceStats s;
  // Each field is narrowed from double only once, so any float arithmetic before the narrowing
  // would show up as a bit difference.
  s.mean_rgb = {static_cast<float>(mr), static_cast<float>(mg), static_cast<float>(mb)};
  s.std_dev = {static_cast<float>(std::sqrt(dr / c)), static_cast<float>(std::sqrt(dg / c)),
               static_cast<float>(std::sqrt(db / c))};
  s.luminance = static_cast<float>(my);
  s.variance = static_cast<float>(var);
  return s;
}

TEST(ColourStats, EverySizeMatchesTheDirectSumsToTheBit) {
  // Sizes on both sides of the point where the second pass switches to looked-up terms,
  // with pixel values that make the sums long and uneven.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{31, 33}, {32, 32}, {1, 1025}, {97, 61}, {256, 256}};
  // The seed carries on across sizes, so each size gets different bytes.
  std::uint32_t seed = 99;
  for (const auto& [w, h] : sizes) {
    Bytes rgba(std::size_t{w} * h * 4);
    for (auto& v : rgba) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // The loop steps 28 bytes, seven pixels, and sets each visited red byte, so red's mean and
    // deviation drift away from green's and blue's.
    for (std::size_t i = 0; i < rgba.size(); i += 4 * 7) rgba[i] = 255;  // skew red
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const dat::SurfaceStats got = dat::compute_stats(rgba, w, h);
    const dat::SurfaceStats want = direct_stats(rgba, std::uint64_t{w} * h);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(bits(got.mean_rgb[k]), bits(want.mean_rgb[k]));
      EXPECT_EQ(bits(got.std_dev[k]), bits(want.std_dev[k]));
    }
    EXPECT_EQ(bits(got.luminance), bits(want.luminance));
    EXPECT_EQ(bits(got.variance), bits(want.variance));
  }
}

TEST(ColourStats, NoPixelsOrShortBufferGiveZero) {
  // Value-initialised, so every field is zero; each call below must return exactly this.
  const dat::SurfaceStats zero{};
  const Bytes px{200, 40, 30, 255, 10, 20, 30, 40};
  expect_same(dat::compute_stats(px, 0, 5), zero);
  expect_same(dat::compute_stats(px, 5, 0), zero);
  // Three pixels need 12 bytes and only 8 are present; the result must be all zero, not statistics
  // from the two pixels that fit.
  expect_same(dat::compute_stats(px, 3, 1), zero);  // needs 12 bytes
  // (2^32 − 1)² pixels fit in 64 bits, but four bytes each do not; the result must still be zero.
  expect_same(dat::compute_stats(px, 0xFFFFFFFF, 0xFFFFFFFF), zero);
  // All-zero statistics fall through to Generic: their luminance 0 is below the 0.1 that the stone
  // rows need.
  EXPECT_EQ(dat::classify(zero, 0), M::Generic);
}

TEST(MaterialCategory, NamesInOrder) {
  const char* names[] = {"Stone", "Wood", "Metal", "Sand", "Lava", "Water", "Foliage",
                         "Cloth", "Dirt", "Snow", "Brick", "Tile", "Generic"};
  // Casting 0 to 12 makes this also pin each enumerator's value, from Stone at 0 to Generic at 12.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(dat::category_name(static_cast<M>(i)), names[i]);
}

// The next float toward +∞ (and below, toward −∞): one step past a threshold, the smallest value
// that can land on its other side.
float up(float f) { return std::nextafter(f, INFINITY); }
float down(float f) { return std::nextafter(f, -INFINITY); }

// Arguments go in the order mean R, G, B, luminance, variance, hue, saturation; the classifier
// rows are read by that order.
dat::SurfaceStats st(float r, float g, float b, float l, float v, float h, float s) {
  dat::SurfaceStats out;
  out.mean_rgb = {r, g, b};
  out.luminance = l;
  out.variance = v;
  out.dominant_hue = h;
  out.saturation = s;
  return out;
}

// Each threshold's rows pair a value exactly on it with the next float past it, showing which side
// is inclusive: R = 0.4 stays Generic while up(0.4f) is Lava, so red must be strictly above 0.4,
// and V = 0.05 fails while down(0.05f) passes.
TEST(Classifier, RuleBoundaries) {
  // Each threshold is the float nearest its decimal and each product is a float product, so a
  // value equal to one of them sits exactly on the boundary; a double comparison would not.
  struct Case {
    // Printed with any failure, since rows share the same statistics and differ in one value.
    const char* what;
    dat::SurfaceStats s;
    std::uint32_t flags;
    M expected;
  };
  // The fall-through case for most rows: hue 0 and saturation 0.8 match nothing after rule 4.
  const Case cases[] = {
      {"lava", st(0.5f, 0.2f, 0.1f, 0.3f, 0, 0, 0.8f), 0x40, M::Lava},
      {"lava needs 0x40", st(0.5f, 0.2f, 0.1f, 0.3f, 0, 0, 0.8f), 0x00, M::Generic},
      {"lava excluded by 0x10", st(0.5f, 0.2f, 0.1f, 0.3f, 0, 0, 0.8f), 0x50, M::Generic},
      {"R = 0.4", st(0.4f, 0.1f, 0.1f, 0.3f, 0, 0, 0.8f), 0x40, M::Generic},
      {"R just above 0.4", st(up(0.4f), 0.1f, 0.1f, 0.3f, 0, 0, 0.8f), 0x40, M::Lava},
      {"R = 1.2 G", st(1.2f * 0.5f, 0.5f, 0.1f, 0.3f, 0, 0, 0.8f), 0x40, M::Generic},
      {"R just above 1.2 G", st(up(1.2f * 0.5f), 0.5f, 0.1f, 0.3f, 0, 0, 0.8f), 0x40, M::Lava},
      {"R = 1.5 B", st(1.5f * 0.4f, 0.1f, 0.4f, 0.3f, 0, 0, 0.8f), 0x40, M::Generic},
      {"R just above 1.5 B", st(up(1.5f * 0.4f), 0.1f, 0.4f, 0.3f, 0, 0, 0.8f), 0x40, M::Lava},
      {"V = 0.05", st(0.5f, 0.2f, 0.1f, 0.3f, 0.05f, 0, 0.8f), 0x40, M::Generic},
      {"V just below 0.05", st(0.5f, 0.2f, 0.1f, 0.3f, down(0.05f), 0, 0.8f), 0x40, M::Lava},

      {"water", st(0.1f, 0.1f, up(0.2f), 0.3f, 0, 0, 0.8f), 0x10, M::Water},
      {"B = 0.2", st(0.1f, 0.1f, 0.2f, 0.3f, 0, 0, 0.8f), 0x10, M::Generic},
      {"B = G", st(0.1f, 0.5f, 0.5f, 0.3f, 0, 0, 0.8f), 0x10, M::Generic},
      {"water needs 0x10", st(0.1f, 0.1f, 0.5f, 0.3f, 0, 0, 0.8f), 0x40, M::Generic},

      {"foliage flag, low saturation", st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, 0.2f), 0x04, M::Foliage},
      {"S = 0.15 with flag goes on to stone", st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, 0.15f), 0x04, M::Stone},
      {"S = 0.2 without flag", st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, 0.2f), 0x00, M::Generic},
      {"S = 0.3 without flag", st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, 0.3f), 0x00, M::Generic},
      {"S just above 0.3", st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, up(0.3f)), 0x00, M::Foliage},
      {"G = B", st(0.2f, 0.5f, 0.5f, 0.3f, 0, 0, 0.9f), 0x04, M::Generic},

      {"snow", st(0.9f, 0.9f, 0.9f, up(0.78f), down(0.02f), 0, down(0.12f)), 0, M::Snow},
      {"L = 0.78 falls to metal", st(0.9f, 0.9f, 0.9f, 0.78f, 0, 0, 0), 0, M::Metal},
      {"V = 0.02 falls to metal", st(0.9f, 0.9f, 0.9f, 0.9f, 0.02f, 0, 0), 0, M::Metal},
      {"S = 0.12", st(0.9f, 0.9f, 0.9f, 0.9f, 0, 0, 0.12f), 0, M::Generic},

      {"sand low corner", st(0.5f, 0.5f, 0.5f, 0.55f, down(0.06f), 30.0f, 0.2f), 0, M::Sand},
      {"sand high corner", st(0.5f, 0.5f, 0.5f, 0.55f, 0, 60.0f, 0.5f), 0, M::Sand},
      {"sand V = 0.06", st(0.5f, 0.5f, 0.5f, 0.55f, 0.06f, 40.0f, 0.3f), 0, M::Generic},
      {"sand hue above 60", st(0.5f, 0.5f, 0.5f, 0.55f, 0, up(60.0f), 0.3f), 0, M::Generic},
      {"sand S above 0.5", st(0.5f, 0.5f, 0.5f, 0.55f, 0, 40.0f, up(0.5f)), 0, M::Generic},
      {"L below 0.55 goes to rule 8", st(0.5f, 0.5f, 0.5f, down(0.55f), 0, 30.0f, 0.2f), 0, M::Dirt},

      {"R = 1.4 G", st(1.4f * 0.3f, 0.3f, 0.1f, 0.3f, 0, 10.0f, 0.8f), 0, M::Generic},
      {"wood by rule 7", st(up(1.4f * 0.3f), 0.3f, 0.1f, 0.3f, 0, 10.0f, 0.8f), 0, M::Wood},
      {"R = 1.4 B", st(1.4f * 0.3f, 0.1f, 0.3f, 0.3f, 0, 10.0f, 0.8f), 0, M::Generic},
      {"rule 7 hue 5", st(0.9f, 0.1f, 0.1f, 0.3f, 0, 5.0f, 0.8f), 0, M::Wood},
      {"rule 7 hue below 5", st(0.9f, 0.1f, 0.1f, 0.3f, 0, down(5.0f), 0.8f), 0, M::Generic},
      {"rule 7 hue 50, L = 0.35", st(0.9f, 0.1f, 0.1f, 0.35f, 0, 50.0f, 0.8f), 0, M::Dirt},
      {"rule 7 hue above 50", st(0.9f, 0.1f, 0.1f, 0.3f, 0, up(50.0f), 0.8f), 0, M::Generic},

      {"rule 8 wood", st(0.5f, 0.5f, 0.5f, down(0.35f), down(0.13f), 15.0f, 0.1f), 0, M::Wood},
      {"rule 8 dirt", st(0.5f, 0.5f, 0.5f, 0.35f, 0, 55.0f, 0.65f), 0, M::Dirt},
      {"rule 8 hue below 15", st(0.5f, 0.5f, 0.5f, 0.3f, 0, down(15.0f), 0.3f), 0, M::Generic},
      {"rule 8 V = 0.13", st(0.5f, 0.5f, 0.5f, 0.3f, 0.13f, 20.0f, 0.3f), 0, M::Generic},
      {"rule 8 S above 0.65", st(0.5f, 0.5f, 0.5f, 0.3f, 0, 20.0f, up(0.65f)), 0, M::Generic},
      {"rule 8 L = 0.55 goes on to metal", st(0.5f, 0.5f, 0.5f, 0.55f, 0, 20.0f, 0.1f), 0, M::Metal},

      {"metal", st(0.5f, 0.5f, 0.5f, up(0.45f), down(0.025f), 0, down(0.12f)), 0, M::Metal},
      {"L = 0.45 is stone", st(0.5f, 0.5f, 0.5f, 0.45f, 0, 0, 0), 0, M::Stone},
      {"metal V = 0.025 is stone", st(0.5f, 0.5f, 0.5f, 0.5f, 0.025f, 0, 0), 0, M::Stone},

      {"stone L = 0.1", st(0.1f, 0.1f, 0.1f, 0.1f, down(0.04f), 0, down(0.2f)), 0, M::Stone},
      {"stone L = 0.65", st(0.6f, 0.6f, 0.6f, 0.65f, 0, 0, 0.15f), 0, M::Stone},
      {"L above 0.65", st(0.6f, 0.6f, 0.6f, up(0.65f), 0.01f, 0, 0.15f), 0, M::Generic},
      {"L below 0.1", st(0.1f, 0.1f, 0.1f, down(0.1f), 0.01f, 0, 0.15f), 0, M::Generic},
      {"S = 0.2, low V", st(0.5f, 0.5f, 0.5f, 0.5f, 0.01f, 0, 0.2f), 0, M::Generic},

      {"rule 11 at V = 0.025", st(0.5f, 0.5f, 0.5f, 0.9f, 0.025f, 0, down(0.25f)), 0, M::Stone},
      {"rule 11 V just below", st(0.5f, 0.5f, 0.5f, 0.9f, down(0.025f), 0, 0.2f), 0, M::Generic},
      {"rule 11 S = 0.25", st(0.5f, 0.5f, 0.5f, 0.9f, 0.1f, 0, 0.25f), 0, M::Generic},
      {"rule 11 L = 0.1", st(0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0, 0.2f), 0, M::Stone},
      {"rule 11 L below 0.1", st(0.5f, 0.5f, 0.5f, down(0.1f), 0.1f, 0, 0.2f), 0, M::Generic},
  };
  // Names are compared so that a failure prints readable categories; classify and
  // classify_with_rule must give the same category on every row.
  for (const auto& c : cases) {
    EXPECT_EQ(dat::category_name(dat::classify(c.s, c.flags)), dat::category_name(c.expected))
        << c.what;
    EXPECT_EQ(dat::category_name(dat::classify_with_rule(c.s, c.flags).category),
              dat::category_name(c.expected))
        << c.what;
  }
}

TEST(Classifier, TheRuleThatDecidedIsNumberedInOrder) {
  struct Case {
    dat::SurfaceStats s;
    std::uint32_t flags;
    int rule;
  };
  // The numbering the rows fix: 1 Lava, 2 Water, 3 Foliage under flag 0x04, 4 Foliage by
  // saturation without it, 5 Snow, 6 Sand, 7 and 8 Wood or Dirt, 9 Metal, 10 and 11 Stone, 12 the
  // Generic fall-through. The same up(0.3f) row is rule 3 with 0x04 and rule 4 without, so the
  // flagged rule is checked first.
  const Case cases[] = {
      {st(0.5f, 0.2f, 0.1f, 0.3f, 0, 0, 0.8f), 0x40, 1},
      {st(0.1f, 0.1f, up(0.2f), 0.3f, 0, 0, 0.8f), 0x10, 2},
      {st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, 0.2f), 0x04, 3},
      {st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, up(0.3f)), 0x04, 3},
      {st(0.2f, 0.5f, 0.2f, 0.3f, 0, 0, up(0.3f)), 0x00, 4},
      {st(0.9f, 0.9f, 0.9f, up(0.78f), down(0.02f), 0, down(0.12f)), 0, 5},
      {st(0.5f, 0.5f, 0.5f, 0.55f, down(0.06f), 30.0f, 0.2f), 0, 6},
      {st(up(1.4f * 0.3f), 0.3f, 0.1f, 0.3f, 0, 10.0f, 0.8f), 0, 7},
      {st(0.9f, 0.1f, 0.1f, 0.35f, 0, 50.0f, 0.8f), 0, 7},
      {st(0.5f, 0.5f, 0.5f, down(0.35f), down(0.13f), 15.0f, 0.1f), 0, 8},
      {st(0.5f, 0.5f, 0.5f, up(0.45f), down(0.025f), 0, down(0.12f)), 0, 9},
      {st(0.5f, 0.5f, 0.5f, 0.45f, 0, 0, 0), 0, 10},
      {st(0.5f, 0.5f, 0.5f, 0.9f, 0.025f, 0, down(0.25f)), 0, 11},
      {st(0.5f, 0.2f, 0.1f, 0.3f, 0, 0, 0.8f), 0x00, 12},
  };
  for (const auto& c : cases) {
    const auto decided = dat::classify_with_rule(c.s, c.flags);
    EXPECT_EQ(decided.rule, c.rule) << dat::category_name(decided.category);
    // The category reported next to the rule must be classify's own answer.
    EXPECT_EQ(decided.category, dat::classify(c.s, c.flags));
  }
}

}  // namespace
