/*
 * Reads the optional table preview on a fresh read connection and hands each row, in surface
 * order, to a visitor; any failure is put under "read database PATH". A database without the table
 * gives no rows and no failure, and the visitor's own refusal ends the walk.
 */
#include <fmt/format.h>

#include "dat/error.hpp"
#include "worlddb/read_connection.hpp"
#include "worlddb/sqlite.hpp"
#include "worlddb/world_db.hpp"

namespace worlddb {

namespace {

using Causes = std::vector<std::string>;

[[nodiscard]] std::expected<void, Causes> each_preview(const std::filesystem::path& path, const PreviewVisit& visit,
                                         const std::atomic<bool>* stop) {
  auto db = open_to_read(path);
  if (!db) return std::unexpected(Causes{db.error()});
  // The loader has read this file whole just before (its identity and version checked); a
  // database of an earlier version simply has no larger views.
  auto has = db->prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'preview'");
  if (!has) return std::unexpected(Causes{has.error()});
  auto found = has->step();
  if (!found) return std::unexpected(Causes{found.error()});
  // No table preview: nothing to visit, and no failure.
  if (!*found) return {};
  auto st = db->prepare("SELECT surface, image FROM preview ORDER BY surface");
  if (!st) return std::unexpected(Causes{"table preview", st.error()});
  for (;;) {
    // The stop flag is checked before each step, so an interruption ends the walk between rows.
    if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(Causes{"interrupted"});
    auto row = st->step();
    if (!row) return std::unexpected(Causes{"table preview", row.error()});
    if (!*row) return {};
    const std::int64_t id = st->int64(0);
    // Each row must carry an id in the unsigned 32-bit range and an image stored as a blob;
    // anything else refuses the table.
    if (id < 0 || id > 0xFFFFFFFF || st->type(1) != SQLITE_BLOB) {
      return std::unexpected(Causes{"table preview", fmt::format("a row of surface {} that is no surface id and image", id)});
    }
    // The visitor's refusal is returned unchanged, so the rows after it are not read.
    if (auto r = visit(static_cast<std::uint32_t>(id), st->blob(1)); !r) return r;
  }
}

}  // namespace

[[nodiscard]] std::expected<void, tools::Failure> load_previews(const std::filesystem::path& path,
                                                  const PreviewVisit& visit,
                                                  const std::atomic<bool>* stop) {
  // The causes are kept, with the file's displayed path put in front as the place.
  if (auto r = each_preview(path, visit, stop); !r) {
    return std::unexpected(
        tools::Failure{fmt::format("read database {}", dat::display_path(path)), std::move(r.error())});
  }
  return {};
}

}  // namespace worlddb
