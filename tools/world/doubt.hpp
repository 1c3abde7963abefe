#pragma once
// How doubtful a surface's category is, 0 (sure) to 1: how near its measures lie to the
// thresholds of the rule that decided it, with how much the surfaces that look most like it
// disagree with its category.

#include <cstdint>
#include <span>
#include <string_view>

#include "dat/surface_classify.hpp"

namespace world {

// How far `stats` lies inside the conditions of rule `rule` (1 to 12) of the classifier, in
// units of each measure's step (0.05 for a channel, the luminance, a ratio or the saturation,
// 0.01 for the variance, 10 degrees of hue): the smallest margin of its threshold conditions
// (the flag conditions have none), including the lightness split between Wood and Dirt of
// rules 7 and 8. Negative when a condition fails; for rule 12 (no rule matched: nothing
// vouches for the answer), 0.
double rule_margin(const dat::SurfaceStats& stats, std::uint8_t rule);

// doubt = (exp(-max(0, margin)) + disagreeing / similar) / 2: the first half is 1 on a
// threshold and falls by e for each step inside; the second is the share of the similar
// surfaces whose final category is not this one's (0 without similar surfaces). A surface a
// person corrected or confirmed is not in doubt (0).
double doubt_of(double margin, std::size_t disagreeing, std::size_t similar, bool reviewed);

}  // namespace world
