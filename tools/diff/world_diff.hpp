#pragma once
// The comparison of two world databases: surfaces matched by id, landblocks by key, every
// difference named by its kind. Pure: two loaded databases in, the changes out.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "worlddb/world_db.hpp"

namespace diff {

// The kinds of change, in the order they are counted, listed and shown.
enum class SurfaceChange : std::uint8_t {
  Added,        // only in NEW
  Removed,      // only in OLD
  Pixels,       // decoded in both, fingerprints differ
  SurfaceType,  // the surface record read in both, its type differs
  Category,     // decoded in both, the final category (a review's, else the rules') differs
  Failed,       // decoded in OLD, failed in NEW
  Fixed,        // failed in OLD, decoded in NEW
  Reason,       // failed in both, step or reason differs
  Usage,        // the set of landblocks that use it differs
  Correction,   // a review's correction added, removed, changed or gone stale
};
inline constexpr std::size_t kSurfaceChangeKinds = 10;

enum class LandblockChange : std::uint8_t {
  Added,     // only in NEW
  Removed,   // only in OLD
  Surfaces,  // its surface set differs
  Problems,  // its unreadable records differ
};
inline constexpr std::size_t kLandblockChangeKinds = 4;

// "added", "removed", "pixels", "surface_type", "category", "failed", "fixed", "reason",
// "usage", "correction"; "added", "removed", "surfaces", "problems".
std::string_view change_name(SurfaceChange kind);
std::string_view change_name(LandblockChange kind);

struct SurfaceDiff {
  std::uint32_t id = 0;
  std::vector<SurfaceChange> changes;      // ascending kind, at least one
  std::optional<std::size_t> old_index;    // into old.surfaces; nullopt when added
  std::optional<std::size_t> new_index;    // into new.surfaces; nullopt when removed
};

struct LandblockDiff {
  std::uint16_t key = 0;
  std::vector<LandblockChange> changes;    // ascending kind, at least one
  std::vector<std::uint32_t> gained;       // surface ids, ascending
  std::vector<std::uint32_t> lost;
  std::vector<std::uint32_t> new_problems;  // record ids, ascending
  std::vector<std::uint32_t> gone_problems;
  std::optional<std::size_t> old_index;    // into old.landblocks
  std::optional<std::size_t> new_index;    // into new.landblocks
};

struct WorldDiff {
  std::vector<SurfaceDiff> surfaces;       // ascending id, only those with a change
  std::vector<LandblockDiff> landblocks;   // ascending key, only those with a change
  std::array<std::uint64_t, kSurfaceChangeKinds> surface_counts{};
  std::array<std::uint64_t, kLandblockChangeKinds> landblock_counts{};
  bool landblock_options_differ = false;   // the runs were given different --landblocks
};

// Polls `stop` (when not null) every few thousand rows and returns early, incomplete, once it
// is set: the caller then ends the run without using the result.
WorldDiff compare_worlds(const worlddb::WorldDb& old_db, const worlddb::WorldDb& new_db,
                         const std::atomic<bool>* stop = nullptr);

}  // namespace diff
