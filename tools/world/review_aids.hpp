#pragma once
// What helps a person review a world's categories, found once every surface is decoded and the
// review's corrections are applied: each decoded surface's most similar surfaces by appearance,
// a proposed category for those not reviewed (learnt from the corrections), and its doubt.

#include <cstddef>

namespace world {

struct WorldAudit;

inline constexpr std::size_t kSimilarSurfaces = 12;

// Fills every decoded surface's `similar`, `doubt` and `suggestion` (world_audit.hpp) from
// their appearance, their categories and `audit.corrections`, in parallel on the calling
// thread's task arena. The same audit gives the same values whatever the thread count.
void add_review_aids(WorldAudit& audit);

}  // namespace world
