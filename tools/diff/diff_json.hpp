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
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "worlddb/world_db.hpp"
#include "diff/world_diff.hpp"

namespace diff {

// Hands the document to `sink` a few megabytes at a time, as it is written (a comparison of
// large worlds is gigabytes of JSON, never held whole). Ends with the sink's failure, or with
// "interrupted" once `stop` (when not null), polled between entries, is set.
using JsonSink = std::function<std::expected<void, std::string>(std::string_view piece)>;
[[nodiscard]] std::expected<void, std::string> write_diff_json(const worlddb::WorldDb& old_db,
                                                               const worlddb::WorldDb& new_db, const WorldDiff& diff,
                                                               const JsonSink& sink,
                                                               const std::atomic<bool>* stop = nullptr);

// The whole document as one string (for small worlds); empty once `stop` is set.
std::string diff_json(const worlddb::WorldDb& old_db, const worlddb::WorldDb& new_db,
                      const WorldDiff& diff, const std::atomic<bool>* stop = nullptr);

}  // namespace diff
