#pragma once
// The comparison's report: an offline page in the gallery's look (index.html, its pictures
// and data; opens from the file system, fetches nothing) showing each changed surface with
// its old and new thumbnails side by side and, for a change of pixels, a picture marking the
// thumbnail pixels that differ; filters by kind and by category, search by id, one
// landblock's changes, and the counts. It shares the gallery's style sheet and data loader;
// its data files are described in report_data.hpp, its pictures in report_pictures.hpp.

#include <atomic>
#include <expected>
#include <filesystem>

#include "run/error_report.hpp"  // tools::Failure
#include "run/staged_outputs.hpp"
#include "worlddb/world_db.hpp"
#include "diff/world_diff.hpp"

namespace diff {

// What a report folder holds (its marker file), so that only an earlier report is replaced.
const tools::FolderKind& report_folder_kind();
// "write report DIR": what a failure to write the report at `dir` is reported under.
std::string report_context(const std::filesystem::path& dir);

// Writes the report for `dir` into `folder`, an empty folder staged beside it (see
// tools::StagedOutputs), polling `stop` between entries. Refused before anything is written:
// a `diff` whose indexes do not point at rows of its ids and keys. A decoded surface whose
// thumbnail is missing or does not decode fails the write (the previous report stays).
[[nodiscard]] std::expected<void, tools::Failure> write_diff_report(const worlddb::WorldDb& old_db,
                                                      const worlddb::WorldDb& new_db,
                                                      const WorldDiff& diff,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& dir,
                                                      const std::atomic<bool>& stop);

}  // namespace diff
