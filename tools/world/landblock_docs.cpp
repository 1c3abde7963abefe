#include "landblock_docs.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

#include "audit_document.hpp"
#include "dat/error.hpp"
#include "file_output.hpp"
#include "parallel.hpp"

namespace world {

std::expected<void, tools::Failure> write_document_whole(const std::filesystem::path& path,
                                                         const std::string& text) {
  const std::filesystem::path temp = path.string() + fmt::format(".tmp-{}", ::getpid());
  const auto fail = [&](std::string cause) {
    ::unlink(temp.c_str());
    return std::unexpected(tools::Failure::with_context(
        fmt::format("write {}", dat::display_path(path)), std::move(cause)));
  };
  {
    auto file = tools::OutputFile::create(temp);
    if (!file) return fail(file.error().text());
    if (auto written = file->write_all(text); !written) return fail(written.error().text());
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    return fail(dat::IoError::from_errno(errno).text());
  return {};
}

std::expected<void, tools::Failure> write_landblock_docs(
    const std::filesystem::path& dir, const WorldAudit& audit,
    const std::filesystem::path& portal_dat, const std::filesystem::path& cell_dat,
    const std::atomic<bool>& stop, const DocumentWriter& write) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return std::unexpected(tools::Failure::with_context(
        fmt::format("create {}", dat::display_path(dir)), dat::IoError::from_errno(ec.value()).text()));
  }
  // The first failure in landblock order is the one reported, whatever the scheduling.
  std::mutex first_mutex;
  std::size_t first_index = audit.landblocks.size();
  std::optional<tools::Failure> first;
  std::atomic<bool> failed{false};
  parallel_for_each_index(audit.landblocks.size(), 4, [&](std::size_t i) {
    if (stop.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) return;
    const LandblockAudit& lb = audit.landblocks[i];
    LandblockRows rows = landblock_rows(audit, lb);
    const tools::AuditDoc doc = tools::build_audit_doc_from_rows(
        lb.key, portal_dat, cell_dat, std::move(rows.surfaces), std::move(rows.counts));
    const auto path = dir / fmt::format("{:04X}.json", lb.key);
    if (auto written = write(path, tools::audit_json(doc)); !written) {
      failed.store(true, std::memory_order_relaxed);
      std::lock_guard lock(first_mutex);
      if (i < first_index) {
        first_index = i;
        first = std::move(written.error());
      }
    }
  });
  if (first) return std::unexpected(std::move(*first));
  if (stop.load()) {
    return std::unexpected(tools::Failure{fmt::format("write {}: interrupted", dat::display_path(dir)), {}});
  }
  return {};
}

}  // namespace world
