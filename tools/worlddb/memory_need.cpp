#include "worlddb/memory_need.hpp"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <thread>

#include "worlddb/world_db.hpp"

namespace worlddb {

namespace {

using Causes = std::vector<std::string>;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// What a string of n bytes takes beside its object: nothing up to 15 bytes (kept inside it),
// else the bytes and the allocator's rounding and header.
constexpr const char* kHeapText = "CASE WHEN length(CAST(@ AS BLOB)) > 15 THEN length(CAST(@ AS BLOB)) + 32 ELSE 0 END";

// What one row of each table takes once loaded, beside its texts: the row's own value, and
// where it is collected by appending, room for the vector's growth (twice).
struct TableCost {
  const char* table;
  std::uint64_t per_row;
  bool texts = true;  // its text columns count
};

[[nodiscard]] std::expected<std::optional<std::string>, Causes> one_value(sqlite::Database& db, const std::string& sql) {
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(Causes{st.error()});
  auto row = st->step();
  if (!row) return std::unexpected(Causes{row.error()});
  if (!*row || st->is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{st->text(0)};
}

[[nodiscard]] std::expected<bool, Causes> has_table(sqlite::Database& db, const char* table) {
  auto found = one_value(db, fmt::format("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = '{}' COLLATE NOCASE", table));
  if (!found) return std::unexpected(found.error());
  return found->has_value();
}

// The sum over the table's rows of `per_row` and of its text columns' heap bytes. Nothing for
// a table that is missing or is not a table (a view is refused by the column checks, unread).
[[nodiscard]] std::expected<std::uint64_t, Causes> table_need(sqlite::Database& db, const TableCost& t) {
  auto present = has_table(db, t.table);
  if (!present) return std::unexpected(present.error());
  if (!*present) return 0;
  std::string sum = fmt::format("count(*) * {}", t.per_row);
  if (t.texts) {
    auto cols = db.prepare(fmt::format("SELECT name FROM pragma_table_info('{}') WHERE upper(type) = 'TEXT'", t.table));
    if (!cols) return std::unexpected(Causes{cols.error()});
    for (;;) {
      auto more = cols->step();
      if (!more) return std::unexpected(Causes{more.error()});
      if (!*more) break;
      std::string heap = kHeapText;
      const std::string column = fmt::format("\"{}\"", cols->text(0));
      for (std::size_t at = heap.find('@'); at != std::string::npos; at = heap.find('@', at + column.size()))
        heap.replace(at, 1, column);
      sum += fmt::format(" + total({})", heap);
    }
  }
  auto value = one_value(db, fmt::format("SELECT CAST({} AS INTEGER) FROM \"{}\"", sum, t.table));
  if (!value) return std::unexpected(Causes{fmt::format("table {}", t.table), value.error().front()});
  return *value ? std::stoull(**value) : 0;
}

// A number from /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfo(std::string_view name) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key.size() == name.size() + 1 && key.starts_with(name) && key.back() == ':') return kib * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::optional<MemoryRoom> memory_room() {
  std::optional<MemoryRoom> room;
  const auto offer = [&](std::uint64_t bytes, std::string limit) {
    if (!room || bytes < room->bytes) room = MemoryRoom{bytes, std::move(limit)};
  };
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Each thread maps its stack and may map an allocator arena of 64 MiB: address space taken
    // without a byte being used.
    const std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t reserve = threads * 72 * kMiB;
    const std::uint64_t limit = as.rlim_cur;
    offer(limit > mapped + reserve ? limit - mapped - reserve : 0, "its address-space limit");
  }
  const auto available = meminfo("MemAvailable");
  if (available) {
    const std::uint64_t all = *available + meminfo("SwapFree").value_or(0);
    offer(all > 64 * kMiB ? all - 64 * kMiB : 0, "the memory the machine has available");
  }
  return room;
}

[[nodiscard]] std::expected<MemoryNeed, std::vector<std::string>> memory_need(sqlite::Database& db,
                                                                              std::int64_t version, bool thumbnails) {
  MemoryNeed need;
  auto surface_table = has_table(db, "surface");
  if (!surface_table) return std::unexpected(surface_table.error());
  if (!*surface_table) return need;  // refused by the column checks
  auto surfaces = one_value(db, "SELECT count(*) FROM surface");
  if (!surfaces) return std::unexpected(Causes{"table surface", surfaces.error().front()});
  need.surfaces = *surfaces ? std::stoull(**surfaces) : 0;
  // A surface: its row; its slot in the id index (at most four slots of 16 bytes) and its
  // counters while the pairs are read; four lists of first users and the similar surfaces'
  // list, each an allocation.
  std::vector<TableCost> costs = {
      {"surface", sizeof(SurfaceRow) + 64 + 8 + 5 * 32},
      {"landblock", sizeof(LandblockRow) + 32},
      {"problem", 2 * sizeof(ProblemRow)},
      {"correction", 2 * sizeof(CorrectionRow)},
      {"surface_users", 0},
  };
  // A landblock-surface pair: the landblock's side (4 bytes), the surface's (2), and while they
  // are read, its row (4, appended) and its key (2). Counted from what each landblock says it
  // uses, not from the pairs' table (a scan of millions of rows): the reading refuses a
  // landblock as soon as it has more pairs than it says, so no more than this is ever held.
  // A value out of range counts as the most a landblock can use (the column checks refuse it
  // before anything is read).
  constexpr std::uint64_t kPerPair = 4 + 2 + 2 * 4 + 2;
  if (version > 2) {
    auto landblocks = has_table(db, "landblock");
    if (!landblocks) return std::unexpected(landblocks.error());
    if (*landblocks) {
      auto pairs = one_value(db, fmt::format("SELECT CAST(total(iif(typeof(surfaces) = 'integer', "
                                             "min(max(surfaces, 0), {0}), {0})) AS INTEGER) FROM landblock",
                                             kMaxSurfaces));
      if (!pairs) return std::unexpected(Causes{"table landblock", pairs.error().front()});
      need.bytes += (*pairs ? std::stoull(**pairs) : 0) * kPerPair;
    }
  }
  auto similar = has_table(db, "similar");
  if (!similar) return std::unexpected(similar.error());
  if (*similar) costs.push_back({"similar", 2 * sizeof(SimilarSurface), false});
  if (thumbnails) costs.push_back({"thumbnail", 32, false});
  for (const TableCost& t : costs) {
    auto bytes = table_need(db, t);
    if (!bytes) return std::unexpected(bytes.error());
    need.bytes += *bytes;
  }
  // The first users read per surface and kind (at most kFirstUsers of each), appended.
  auto users_table = has_table(db, "surface_users");
  if (!users_table) return std::unexpected(users_table.error());
  if (version != 2 && *users_table) {
    auto users = one_value(db, fmt::format("SELECT CAST(total(min(meshes, {0}) + min(setups, {0}) + min(cells, {0}) + "
                                           "min(landblocks, {0})) AS INTEGER) FROM surface_users",
                                           kFirstUsers));
    if (!users) return std::unexpected(Causes{"table surface_users", users.error().front()});
    need.bytes += (*users ? std::stoull(**users) : 0) * 2 * sizeof(std::uint32_t);
  }
  auto thumbnail_table = has_table(db, "thumbnail");
  if (!thumbnail_table) return std::unexpected(thumbnail_table.error());
  if (thumbnails && *thumbnail_table) {
    auto png = one_value(db, "SELECT CAST(total(length(png)) AS INTEGER) FROM thumbnail");
    if (!png) return std::unexpected(Causes{"table thumbnail", png.error().front()});
    need.bytes += *png ? std::stoull(**png) : 0;
  }
  return need;
}

[[nodiscard]] std::expected<void, std::vector<std::string>> take_from(MemoryBudget& budget, const MemoryNeed& need) {
  const std::uint64_t bytes = need.bytes + need.surfaces * budget.per_surface;
  std::uint64_t left = budget.left.load();
  while (left >= bytes && !budget.left.compare_exchange_weak(left, left - bytes)) {
  }
  if (left >= bytes) return {};
  return std::unexpected(Causes{fmt::format(
      "{} needs about {} of memory for its {} surfaces, more than the {} this run may still take ({})",
      budget.purpose, human_bytes(bytes), need.surfaces, human_bytes(left), budget.limit)});
}

std::string human_bytes(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 30)) return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / (1 << 30));
  return fmt::format("{} MiB", (bytes + kMiB - 1) / kMiB);
}

}  // namespace worlddb
