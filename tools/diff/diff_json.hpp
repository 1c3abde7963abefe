#pragma once
// Every change as one JSON document:
//   {"written_by": "quorvane-diff", "old": {run row}, "new": {run row},
//    "counts": {"surface": {KIND: N, ...}, "landblock": {KIND: N, ...}},
//    "surfaces": [{"id", "did", "changes": [KIND, ...], "old": {surface row} or null,
//                  "new": {surface row} or null}, ...],
//    "landblocks": [{"key", "hex", "changes", "gained", "lost", "new_problems",
//                    "gone_problems"}, ...]}
// Rows carry the database's columns by name (a surface without its thumbnail); the measured
// numbers are written as the audit document writes them; entries ascend by id and key and
// only those with a change are listed.

#include <atomic>
#include <string>

#include "worlddb/world_db.hpp"
#include "diff/world_diff.hpp"

namespace diff {

// Polls `stop` (when not null) between entries and returns early, incomplete, once it is set.
std::string diff_json(const worlddb::WorldDb& old_db, const worlddb::WorldDb& new_db,
                      const WorldDiff& diff, const std::atomic<bool>* stop = nullptr);

}  // namespace diff
