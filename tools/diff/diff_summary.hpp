#pragma once
// The summary quorvane-diff prints on standard error: the two runs, a table of counts per
// kind, and up to ten entries of each kind found, with where the rest is.

#include <optional>
#include <string>

#include "worlddb/world_db.hpp"
#include "diff/world_diff.hpp"

namespace diff {

struct SummaryPlaces {
  std::string old_db;                 // display forms of the paths
  std::string new_db;
  std::optional<std::string> json;    // where every entry is written, when asked for
  std::optional<std::string> report;
};

inline constexpr std::size_t kEntriesShown = 10;

std::string summary_text(const worlddb::WorldDb& old_db, const worlddb::WorldDb& new_db,
                         const WorldDiff& diff, const SummaryPlaces& places);

}  // namespace diff
