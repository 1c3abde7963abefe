/*
 * Writes the comparison report into a staged folder. write_diff_report first checks the WorldDiff
 * against both databases with validate_diff. write_content then creates the subfolders, writes the
 * shared and report page assets, writes each changed surface's pictures and the page data built
 * from them, and writes the marker file last. A failure at any step is wrapped in a tools::Failure
 * under the report's context, and report_folder_kind names the marker that identifies a report
 * folder.
 */
#include "diff/diff_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <tuple>

#include "dat/error.hpp"
#include "page/folder_files.hpp"
#include "page/page_assets.hpp"
#include "diff/report_data.hpp"
#include "diff/report_page_assets.hpp"
#include "diff/report_pictures.hpp"
#include "run/staged_outputs.hpp"

namespace diff {

namespace fs = std::filesystem;
using page::Causes;

namespace {

// Present in every report folder: what marks a folder a new report may replace.
constexpr const char* kMarker = ".quorvane-diff-report";
// Only the presence of this file under kMarker matters for recognising a report; the text is for a
// person opening the folder.
constexpr std::string_view kMarkerText =
    "A comparison report written by quorvane-diff: open index.html. Writing a new report "
    "here replaces this folder whole.\n";

// The page trusts these: each index points into its database at a row of the same id or
// key, ids and keys ascend, and every kind is one the page names.
[[nodiscard]] std::expected<void, Causes> validate_diff(const worlddb::WorldDb& old_db,
                                          const worlddb::WorldDb& new_db, const WorldDiff& diff) {
  // Every rejection carries the same headline, with the specific detail as its second cause.
  auto mismatch = [](std::string text) {
    return std::unexpected(Causes{"the comparison does not match the databases", std::move(text)});
  };
  for (std::size_t i = 0; i < diff.surfaces.size(); ++i) {
    const auto& s = diff.surfaces[i];
    // Ids must strictly ascend, so a repeated id is rejected as well as a descending one: ids 5
    // then 5 fail on the second.
    if (i != 0 && s.id <= diff.surfaces[i - 1].id) {
      return mismatch(fmt::format("surface 0x{:08X} out of ascending order", s.id));
    }
    // A surface entry needs at least one kind of change and at least one side present.
    if (s.changes.empty() || (!s.old_index.has_value() && !s.new_index.has_value())) {
      return mismatch(fmt::format("surface 0x{:08X}: no change or no side", s.id));
    }
    for (auto kind : s.changes) {
      // Casting to size_t and comparing with the kind count rejects any enum value outside the
      // kinds change_name names.
      if (static_cast<std::size_t>(kind) >= kSurfaceChangeKinds) {
        return mismatch(fmt::format("surface 0x{:08X}: unknown kind of change", s.id));
      }
    }
    // Each present index must be in range and land on a row with the entry's own id; an absent
    // side is skipped.
    for (auto [index, db, side] : {std::tuple{s.old_index, &old_db, "old"},
                                   std::tuple{s.new_index, &new_db, "new"}}) {
      if (index && (*index >= db->surfaces.size() || db->surfaces[*index].id != s.id)) {
        return mismatch(fmt::format("surface 0x{:08X}: no such row in the {} database", s.id, side));
      }
    }
  }
  for (std::size_t i = 0; i < diff.landblocks.size(); ++i) {
    const auto& lb = diff.landblocks[i];
    if (i != 0 && lb.key <= diff.landblocks[i - 1].key) {
      return mismatch(fmt::format("landblock 0x{:04X} out of ascending order", lb.key));
    }
    for (auto kind : lb.changes) {
      if (static_cast<std::size_t>(kind) >= kLandblockChangeKinds) {
        return mismatch(fmt::format("landblock 0x{:04X}: unknown kind of change", lb.key));
      }
    }
    // The same range-and-key check for landblock rows, one side at a time.
    for (auto [index, db, side] : {std::tuple{lb.old_index, &old_db, "old"},
                                   std::tuple{lb.new_index, &new_db, "new"}}) {
      if (index && (*index >= db->landblocks.size() || db->landblocks[*index].key != lb.key)) {
        return mismatch(fmt::format("landblock 0x{:04X}: no such row in the {} database", lb.key, side));
      }
    }
    // is_sorted only requires non-descending order, so repeated ids inside these lists pass.
    for (const auto* list : {&lb.gained, &lb.lost, &lb.new_problems, &lb.gone_problems}) {
      if (!std::is_sorted(list->begin(), list->end())) {
        return mismatch(fmt::format("landblock 0x{:04X}: a list out of ascending order", lb.key));
      }
    }
  }
  return {};
}

[[nodiscard]] std::expected<void, Causes> write_content(const worlddb::WorldDb& old_db,
                                          const worlddb::WorldDb& new_db, const WorldDiff& diff,
                                          const fs::path& root, const std::atomic<bool>& stop) {
  // "data" is created before "data/landblocks", which sits inside it.
  for (const char* sub : {"data", "data/landblocks", "pictures"}) {
    if (auto made = page::create_subfolder(root, sub); !made) return made;
  }
  for (const auto& asset : page::shared_assets()) {
    if (auto w = page::write_file(root, asset.name, asset.bytes); !w) return w;
  }
  for (const auto& asset : report_page_assets()) {
    if (auto w = page::write_file(root, asset.name, asset.bytes); !w) return w;
  }
  // One result is pushed per surface in diff order, so pictures[i] goes with diff.surfaces[i] when
  // build_report_data reads them.
  std::vector<EntryPictures> pictures;
  pictures.reserve(diff.surfaces.size());
  for (const auto& s : diff.surfaces) {
    // Stop is polled once before each surface's pictures, not while the data files are written.
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(Causes{"interrupted"});
    // Tells write_entry_pictures whether this entry's kinds include a Pixels change.
    const bool pixels =
        std::find(s.changes.begin(), s.changes.end(), SurfaceChange::Pixels) != s.changes.end();
    auto written = write_entry_pictures(
        root, s.id, s.old_index ? &old_db.surfaces[*s.old_index] : nullptr,
        s.new_index ? &new_db.surfaces[*s.new_index] : nullptr, pixels);
    if (!written) return std::unexpected(std::move(written.error()));
    pictures.push_back(*written);
  }
  for (const auto& file : build_report_data(old_db, new_db, diff, pictures)) {
    // Each data file is written under its own name; the first failure returns and the remaining
    // files are not written.
    if (auto w = page::write_text(root, file.name, file.text); !w) return w;
  }
  // Last: a folder with the marker is a whole report.
  return page::write_text(root, kMarker, kMarkerText);
}

}  // namespace

// Built once, on the first call, and shared by every later call.
const tools::FolderKind& report_folder_kind() {
  static const tools::FolderKind kind{"a comparison report", kMarker, nullptr};
  return kind;
}

std::string report_context(const fs::path& dir) {
  return fmt::format("write report {}", dat::display_path(dir));
}

// Validation runs before anything is written, so a mismatched diff leaves `folder` untouched;
// `dir` is used only to name the failure.
[[nodiscard]] std::expected<void, tools::Failure> write_diff_report(const worlddb::WorldDb& old_db,
                                                      const worlddb::WorldDb& new_db,
                                                      const WorldDiff& diff, const fs::path& folder,
                                                      const fs::path& dir, const std::atomic<bool>& stop) {
  auto failure = [&](Causes causes) {
    return std::unexpected(tools::Failure{report_context(dir), std::move(causes)});
  };
  if (auto valid = validate_diff(old_db, new_db, diff); !valid) return failure(std::move(valid.error()));
  if (auto written = write_content(old_db, new_db, diff, folder, stop); !written)
    return failure(std::move(written.error()));
  return {};
}

}  // namespace diff
