/*
 * Streams the preview table to a visitor one row at a time, in ascending surface order, after
 * asking sqlite_schema whether the table exists. A database without it succeeds with no visits.
 */
#include "worlddb/read_previews.hpp"

#include <fmt/format.h>

namespace worlddb {

[[nodiscard]] std::expected<void, std::vector<std::string>> read_previews(sqlite::Database& db,
                                                                          const PreviewVisit& visit,
                                                                          const std::atomic<bool>* stop) {
  using Causes = std::vector<std::string>;
  // A database of an earlier version simply has no larger views.
  auto has = db.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'preview'");
  if (!has) return std::unexpected(Causes{has.error()});
  auto found = has->step();
  if (!found) return std::unexpected(Causes{found.error()});
  if (!*found) return {};
  auto st = db.prepare("SELECT surface, image FROM preview ORDER BY surface");
  if (!st) return std::unexpected(Causes{"table preview", st.error()});
  for (;;) {
    // Checked before every step, so a stop request ends the reading between rows rather than after
    // the last one.
    if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(Causes{"interrupted"});
    auto row = st->step();
    if (!row) return std::unexpected(Causes{"table preview", row.error()});
    if (!*row) return {};
    const std::int64_t id = st->int64(0);
    // Ids outside 0..0xFFFFFFFF would wrap in the uint32 cast. For example, id -1 is refused here
    // rather than visited as 4294967295.
    if (id < 0 || id > 0xFFFFFFFF || st->type(1) != SQLITE_BLOB) {
      return std::unexpected(Causes{"table preview", fmt::format("a row of surface {} that is no surface id and image", id)});
    }
    // A visit's failure ends the reading, and its causes are returned unchanged.
    if (auto r = visit(static_cast<std::uint32_t>(id), st->blob(1)); !r) return r;
  }
}

}  // namespace worlddb
