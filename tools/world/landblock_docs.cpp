/*
 * Writes one audit document per landblock into a staged folder, in parallel, and then a marker
 * file. The folder kind pairs that marker with a filter on document names, so that a later run can
 * recognise such a folder. The writer is passed in, and failures are gathered under a mutex so
 * that the lowest-index one is reported.
 */
#include "world/landblock_docs.hpp"

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "audit/audit_document.hpp"
#include "dat/error.hpp"
#include "run/file_output.hpp"
#include "run/parallel.hpp"

namespace world {

namespace {

// Written only once no document write has failed, after all of them.
constexpr const char* kDocumentsMarker = ".quorvane-documents";
constexpr const char* kDocumentsMarkerText =
    "This folder holds landblock documents written by quorvane-world; a later run replaces it whole.\n";

// "0A1F.json": the name of a landblock's document.
bool is_document_name(const std::string& name) {
  // Exactly four upper-case hex digits and then ".json", matching the {:04X} names written below.
  // "0a1f.json" and "0A1F.txt" are both rejected.
  if (name.size() != 9 || name.compare(4, 5, ".json") != 0) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

const tools::FolderKind& documents_folder_kind() {
  static const tools::FolderKind kind{"a folder of landblock documents", kDocumentsMarker, is_document_name};
  return kind;
}

std::string documents_context(const std::filesystem::path& dir) {
  return fmt::format("write documents {}", dat::display_path(dir));
}

[[nodiscard]] std::expected<void, std::string> write_document(const std::filesystem::path& path, const std::string& text) {
  return tools::write_file_in_staged_folder(path, text);
}

[[nodiscard]] std::expected<void, tools::Failure> write_landblock_docs(
    const std::filesystem::path& folder, const std::filesystem::path& dir, const WorldAudit& audit,
    const std::filesystem::path& portal_dat, const std::filesystem::path& cell_dat,
    const std::atomic<bool>& stop, const DocumentWriter& write) {
  // The first failure in landblock order is the one reported, whatever the scheduling.
  std::mutex first_mutex;
  // Starts past the last index, so any failing index is lower and takes its place.
  std::size_t first_index = audit.landblocks.size();
  std::optional<tools::Failure> first;
  std::atomic<bool> failed{false};
  tools::parallel_for_each_index(audit.landblocks.size(), 4, [&](std::size_t i) {
    // Once a stop is asked for or a write has failed, the remaining landblocks return at once.
    // Relaxed loads are enough because the flag only cuts work short; the failure itself is
    // recorded under the mutex.
    if (stop.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) return;
    const LandblockAudit& lb = audit.landblocks[i];
    LandblockRows rows = landblock_rows(audit, lb);
    const tools::AuditDoc doc = tools::build_audit_doc_from_rows(
        lb.key, portal_dat, cell_dat, std::move(rows.surfaces), std::move(rows.counts));
    const std::string name = fmt::format("{:04X}.json", lb.key);
    if (auto written = write(folder / name, tools::audit_json(doc)); !written) {
      failed.store(true, std::memory_order_relaxed);
      std::lock_guard lock(first_mutex);
      // Several workers may fail; keeping the lowest index makes the report the same under any
      // scheduling.
      if (i < first_index) {
        first_index = i;
        first = tools::Failure{documents_context(dir), {"write " + name, std::move(written.error())}};
      }
    }
  });
  if (first) return std::unexpected(std::move(*first));
  // The mark of a folder this command wrote: only such a folder is ever replaced.
  if (auto marked = write_document(folder / kDocumentsMarker, kDocumentsMarkerText); !marked)
    return std::unexpected(tools::Failure{documents_context(dir), {"write " + std::string(kDocumentsMarker), marked.error()}});
  // A stop may have skipped landblocks, so a stopped run reports itself interrupted even if every
  // write that ran succeeded.
  if (stop.load()) return std::unexpected(tools::Failure{documents_context(dir), {"interrupted"}});
  return {};
}

}  // namespace world
