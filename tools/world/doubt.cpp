/*
 * Scores how far a surface's measures lie inside the conditions of the classifier rule that chose
 * its category, in steps of each measure, and blends that with how many similar surfaces disagree
 * into a doubt from 0 to 1. rule_margin supplies the margin that doubt_of takes.
 */
#include "world/doubt.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace world {

namespace {

// One step of margin per measure: above(0.5, 0.4, kStep) is 2 steps.
constexpr double kStep = 0.05;          // channels, luminance, ratios, saturation
constexpr double kVarianceStep = 0.01;
constexpr double kHueStep = 10.0;

// The margin of "x above t" and "x below t", in steps.
double above(double x, double t, double step) { return (x - t) / step; }
double below(double x, double t, double step) { return (t - x) / step; }
// Inside a range counts only the nearer edge: hue 35 in 30 to 60 is 0.5 steps.
double within(double x, double lo, double hi, double step) {
  return std::min(above(x, lo, step), below(x, hi, step));
}

double smallest(std::initializer_list<double> margins) { return std::min(margins); }

}  // namespace

double rule_margin(const dat::SurfaceStats& s, std::uint8_t rule) {
  // The classifier's thresholds, condition by condition (its flags aside).
  const double r = s.mean_rgb[0], g = s.mean_rgb[1], b = s.mean_rgb[2];
  const double l = s.luminance, v = s.variance, h = s.dominant_hue, sat = s.saturation;
  // Unsigned distance from the 0.35 lightness split, so it is never negative and only narrows
  // rules 7 and 8 near the split.
  const double wood_dirt = std::abs(l - 0.35) / kStep;
  switch (rule) {
    case 1:
      return smallest({above(r, 0.4, kStep), above(r, 1.2 * g, kStep), above(r, 1.5 * b, kStep),
                       below(v, 0.05, kVarianceStep)});
    case 2: return smallest({above(b, 0.2, kStep), above(b, g, kStep), above(b, r, kStep)});
    case 3: return smallest({above(g, b, kStep), above(g, r, kStep), above(sat, 0.15, kStep)});
    case 4: return smallest({above(g, r, kStep), above(g, b, kStep), above(sat, 0.3, kStep)});
    case 5:
      return smallest({below(sat, 0.12, kStep), above(l, 0.78, kStep), below(v, 0.02, kVarianceStep)});
    case 6:
      return smallest({below(v, 0.06, kVarianceStep), above(l, 0.55, kStep), within(sat, 0.2, 0.5, kStep),
                       within(h, 30.0, 60.0, kHueStep)});
    case 7:
      return smallest({above(r, 1.4 * g, kStep), above(r, 1.4 * b, kStep), within(h, 5.0, 50.0, kHueStep),
                       wood_dirt});
    case 8:
      return smallest({within(h, 15.0, 55.0, kHueStep), below(v, 0.13, kVarianceStep),
                       within(sat, 0.1, 0.65, kStep), below(l, 0.55, kStep), wood_dirt});
    case 9:
      return smallest({below(sat, 0.12, kStep), above(l, 0.45, kStep), below(v, 0.025, kVarianceStep)});
    case 10:
      return smallest({within(l, 0.1, 0.65, kStep), below(sat, 0.2, kStep), below(v, 0.04, kVarianceStep)});
    case 11:
      return smallest({above(v, 0.025, kVarianceStep), below(sat, 0.25, kStep), above(l, 0.1, kStep)});
    // Rule 12 and any number outside 1 to 11 have no thresholds and give 0.
    default: return 0.0;
  }
}

double doubt_of(double margin, std::size_t disagreeing, std::size_t similar, bool reviewed) {
  if (reviewed) return 0.0;
  // A failed condition's negative margin counts as 0, so this half stays at most 1; margin 0 with
  // 1 of 4 similar surfaces disagreeing gives (1 + 0.25) / 2 = 0.625.
  const double near_threshold = std::exp(-std::max(0.0, margin));
  const double disagreement =
      similar == 0 ? 0.0 : static_cast<double>(disagreeing) / static_cast<double>(similar);
  return (near_threshold + disagreement) / 2.0;
}

}  // namespace world
