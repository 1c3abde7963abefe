/*
 * Summarises an RGBA8 image into per-channel means and standard deviations, a luma mean and
 * variance, a hue and a saturation, then assigns a material category from an ordered table of
 * rules. compute_stats makes two passes over the pixels, because the second pass needs the means
 * from the first, and it fills hue and saturation last from those means. classify_with_rule
 * combines the stats with three bits of surface_type and returns the first rule that holds, with
 * its number; classify keeps only the category.
 */
#include "dat/surface_classify.hpp"

#include <algorithm>
#include <math.h>  // fmodf

namespace dat {
namespace {

// byte / 255.0 for every byte, each entry the correctly rounded quotient of that division.
constexpr std::array<double, 256> kUnit = [] {
  std::array<double, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i / 255.0;
  return t;
}();

// From this many pixels on, the second pass looks its terms up instead of computing them.
constexpr std::uint64_t kTabulateFrom = 1024;

// The grouping, r and g added first and then b, is part of the result; with all three channels at
// 1 the weights sum to about 1.
double luma(double r, double g, double b) { return (r * 0.299 + g * 0.587) + b * 0.114; }

// Hue comes from the sector of the largest channel, and saturation is delta over the maximum. A
// black or grey mean returns early, leaving both fields as SurfaceStats set them. Example: means
// 1, 0, 0.5 give delta 1 and h = fmodf(-0.5, 6) = -0.5, so hue is -30, wrapped to 330, and
// saturation is 1.
void hue_and_saturation(SurfaceStats& s) {
  constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
  const float r = s.mean_rgb[0];
  const float g = s.mean_rgb[1];
  const float b = s.mean_rgb[2];
  const float cmax = std::max({r, g, b});
  if (cmax <= kEpsilon) return;
  const float delta = cmax - std::min({r, g, b});
  if (delta <= kEpsilon) return;
  float h;
  // Exact equality picks the sector: when channels tie for the maximum, red wins over green and
  // green over blue.
  if (cmax == r) {
    h = fmodf((g - b) / delta, 6.0f);  // keeps the sign of the dividend
  } else if (cmax == g) {
    h = (b - r) / delta + 2.0f;
  } else {
    h = (r - g) / delta + 4.0f;
  }
  s.saturation = delta / cmax;
  float hue = h * 60.0f;
  if (hue < 0.0f) hue += 360.0f;
  s.dominant_hue = hue;
}

}  // namespace

std::string_view category_name(MaterialCategory category) {
  switch (category) {
    case MaterialCategory::Stone: return "Stone";
    case MaterialCategory::Wood: return "Wood";
    case MaterialCategory::Metal: return "Metal";
    case MaterialCategory::Sand: return "Sand";
    case MaterialCategory::Lava: return "Lava";
    case MaterialCategory::Water: return "Water";
    case MaterialCategory::Foliage: return "Foliage";
    case MaterialCategory::Cloth: return "Cloth";
    case MaterialCategory::Dirt: return "Dirt";
    case MaterialCategory::Snow: return "Snow";
    case MaterialCategory::Brick: return "Brick";
    case MaterialCategory::Tile: return "Tile";
    case MaterialCategory::Generic: return "Generic";
  }
  return "Generic";
}

SurfaceStats compute_stats(std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height) {
  const std::uint64_t n = std::uint64_t{width} * height;
  // Empty images, counts for which the offset 4 * i could overflow, and buffers shorter than n
  // pixels all return default stats; trailing bytes beyond n pixels are ignored.
  if (n == 0 || n >= (std::uint64_t{1} << 62) || rgba.size() / 4 < n) return {};
  const std::uint8_t* px = rgba.data();

  // One accumulator per quantity, added strictly in buffer order: the sums are part of the
  // output and must not depend on how a compiler could regroup them.
  double sum_r = 0, sum_g = 0, sum_b = 0, sum_y = 0, sum_yy = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Only the first three bytes of each pixel are read; alpha enters no statistic.
    const double r = kUnit[px[4 * i]];
    const double g = kUnit[px[4 * i + 1]];
    const double b = kUnit[px[4 * i + 2]];
    const double y = luma(r, g, b);
    sum_r += r;
    sum_g += g;
    sum_b += b;
    sum_y += y;
    sum_yy += y * y;
  }
  const double count = static_cast<double>(n);
  const double mean_r = sum_r / count;
  const double mean_g = sum_g / count;
  const double mean_b = sum_b / count;
  const double mean_y = sum_y / count;
  // Mean of squares minus square of the mean. For near-uniform images, rounding can push this
  // slightly below zero, hence the clamp. A black and a white pixel give luma of about 0 and 1, so
  // about 0.5 - 0.25 = 0.25.
  double variance = sum_yy / count - mean_y * mean_y;
  if (variance < 0) variance = 0;

  // Second pass. A pixel's squared deviation depends only on its byte, so for images larger
  // than the tables each channel's 256 possible terms are computed once, by the same
  // operations; the terms and the order of their summation do not change.
  double dev_r = 0, dev_g = 0, dev_b = 0;
  // An 8 x 8 image (64 pixels) takes the direct branch; only images of 1024 pixels or more build
  // the tables.
  if (n >= kTabulateFrom) {
    std::array<double, 256> sq_r, sq_g, sq_b;
    for (int v = 0; v < 256; ++v) {
      const double dr = kUnit[v] - mean_r;
      const double dg = kUnit[v] - mean_g;
      const double db = kUnit[v] - mean_b;
      sq_r[v] = dr * dr;
      sq_g[v] = dg * dg;
      sq_b[v] = db * db;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      dev_r += sq_r[px[4 * i]];
      dev_g += sq_g[px[4 * i + 1]];
      dev_b += sq_b[px[4 * i + 2]];
    }
  } else {
    for (std::uint64_t i = 0; i < n; ++i) {
      const double dr = kUnit[px[4 * i]] - mean_r;
      const double dg = kUnit[px[4 * i + 1]] - mean_g;
      const double db = kUnit[px[4 * i + 2]] - mean_b;
      dev_r += dr * dr;
      dev_g += dg * dg;
      dev_b += db * db;
    }
  }

  SurfaceStats s;
  s.mean_rgb = {static_cast<float>(mean_r), static_cast<float>(mean_g),
                static_cast<float>(mean_b)};
  // These are population deviations, divided by n and not by n - 1. For the black and white pair,
  // each channel sums 0.25 + 0.25, which over 2 gives a deviation of 0.5.
  s.std_dev = {static_cast<float>(sqrt(dev_r / count)),
               static_cast<float>(sqrt(dev_g / count)),
               static_cast<float>(sqrt(dev_b / count))};
  s.luminance = static_cast<float>(mean_y);
  s.variance = static_cast<float>(variance);
  hue_and_saturation(s);
  return s;
}

namespace {

// Every threshold and product is single precision: the boundaries are those of the floats.
constexpr MaterialCategory wood_or_dirt(const RuleInputs& in) {
  return in.l < 0.35f ? MaterialCategory::Wood : MaterialCategory::Dirt;
}
template <MaterialCategory C>
constexpr MaterialCategory always(const RuleInputs&) { return C; }

// The rules are tried in this order and the first that holds decides. Order therefore matters:
// rule 3 accepts flagged surfaces at a lower saturation before rule 4 is tried, and rule 12
// accepts everything. The strings mirror each predicate for display through classifier_rules.
constexpr ClassifierRule kRules[] = {
    {1, "F has 0x40, not 0x10; R > 0.4; R > 1.2 G; R > 1.5 B; V < 0.05", "Lava",
     [](const RuleInputs& in) {
       // The lava rule also requires the water flag to be clear, so a surface_type with both 0x40
       // and 0x10 set falls through to rule 2.
       return in.lava_flag && in.r > 0.4f && in.r > 1.2f * in.g && !in.water_flag &&
              in.r > 1.5f * in.b && in.v < 0.05f;
     },
     always<MaterialCategory::Lava>},
    {2, "F has 0x10; B > 0.2; B > G; B > R", "Water",
     [](const RuleInputs& in) { return in.b > 0.2f && in.b > in.g && in.b > in.r && in.water_flag; },
     always<MaterialCategory::Water>},
    {3, "F has 0x04; G > B; G > R; S > 0.15", "Foliage",
     [](const RuleInputs& in) {
       return in.g > in.b && in.g > in.r && in.foliage_flag && in.sat > 0.15f;
     },
     always<MaterialCategory::Foliage>},
    {4, "G > R; G > B; S > 0.3", "Foliage",
     [](const RuleInputs& in) { return in.g > in.r && in.g > in.b && in.sat > 0.3f; },
     always<MaterialCategory::Foliage>},
    {5, "S < 0.12; L > 0.78; V < 0.02", "Snow",
     [](const RuleInputs& in) { return in.sat < 0.12f && in.l > 0.78f && in.v < 0.02f; },
     always<MaterialCategory::Snow>},
    {6, "V < 0.06; L \u2265 0.55; 0.2 \u2264 S \u2264 0.5; 30 \u2264 H \u2264 60", "Sand",
     [](const RuleInputs& in) {
       return in.v < 0.06f && in.l >= 0.55f && in.sat >= 0.2f && in.sat <= 0.5f &&
              in.h >= 30.0f && in.h <= 60.0f;
     },
     always<MaterialCategory::Sand>},
    {7, "R > 1.4 G; R > 1.4 B; 5 \u2264 H \u2264 50", "Wood if L < 0.35, else Dirt",
     [](const RuleInputs& in) {
       // Rules 7 and 8 share wood_or_dirt, which splits on in.l at 0.35f only after the rule has
       // matched.
       return in.r > in.g * 1.4f && in.r > in.b * 1.4f && in.h >= 5.0f && in.h <= 50.0f;
     },
     wood_or_dirt},
    {8, "15 \u2264 H \u2264 55; V < 0.13; 0.1 \u2264 S \u2264 0.65; L < 0.55",
     "Wood if L < 0.35, else Dirt",
     [](const RuleInputs& in) {
       return in.h >= 15.0f && in.h <= 55.0f && in.v < 0.13f && in.sat >= 0.1f &&
              in.sat <= 0.65f && in.l < 0.55f;
     },
     wood_or_dirt},
    {9, "S < 0.12; L > 0.45; V < 0.025", "Metal",
     [](const RuleInputs& in) { return in.sat < 0.12f && in.l > 0.45f && in.v < 0.025f; },
     always<MaterialCategory::Metal>},
    {10, "0.1 \u2264 L \u2264 0.65; S < 0.2; V < 0.04", "Stone",
     [](const RuleInputs& in) {
       return in.l >= 0.1f && in.l <= 0.65f && in.sat < 0.2f && in.v < 0.04f;
     },
     always<MaterialCategory::Stone>},
    {11, "V \u2265 0.025; S < 0.25; L \u2265 0.1", "Stone",
     [](const RuleInputs& in) { return in.v >= 0.025f && in.sat < 0.25f && in.l >= 0.1f; },
     always<MaterialCategory::Stone>},
    {12, "otherwise", "Generic", [](const RuleInputs&) { return true; },
     always<MaterialCategory::Generic>},
};

}  // namespace

std::span<const ClassifierRule> classifier_rules() { return kRules; }

Classification classify_with_rule(const SurfaceStats& s, std::uint32_t surface_type) {
  // Aggregate initialisation is positional, so this order must match the member order of
  // RuleInputs; the last three values are surface_type bits 0x40, 0x10 and 0x04.
  const RuleInputs in{s.mean_rgb[0],
                      s.mean_rgb[1],
                      s.mean_rgb[2],
                      s.luminance,
                      s.variance,
                      s.dominant_hue,
                      s.saturation,
                      (surface_type & 0x40) != 0,
                      (surface_type & 0x10) != 0,
                      (surface_type & 0x04) != 0};
  for (const ClassifierRule& rule : kRules) {
    if (rule.holds(in)) return {rule.category(in), rule.number};
  }
  // Reached only if the table loses its catch-all; it returns what rule 12 would.
  return {MaterialCategory::Generic, 12};  // rule 12 always holds
}

MaterialCategory classify(const SurfaceStats& s, std::uint32_t surface_type) {
  return classify_with_rule(s, surface_type).category;
}

}  // namespace dat
