#pragma once
// A comparison report written at `dir` through the writer quorvane-diff uses, staged and put
// in place as a run does.

#include "diff/diff_report.hpp"
#include "tests/support/staged_folder.hpp"

namespace test_support {

[[nodiscard]] inline std::expected<void, tools::Failure> write_diff_report(const worlddb::WorldDb& old_db,
                                                                           const worlddb::WorldDb& new_db,
                                                                           const diff::WorldDiff& diff,
                                                                           const std::filesystem::path& dir) {
  return write_staged_folder(dir, diff::report_context(dir), diff::report_folder_kind(),
                             [&](const std::filesystem::path& folder, const std::atomic<bool>& stop) {
                               return diff::write_diff_report(old_db, new_db, diff, folder, dir, stop);
                             });
}

}  // namespace test_support
