/*
 * Loads a world database into a `WorldDb` inside one read transaction. It checks the file's
 * identity, schema version and row counts, and takes memory from an optional budget. It checks
 * every column's type and range. Only then does it read the tables. The readers run in a fixed
 * order: surfaces and landblocks first, both ordered by their keys. The later tables are then
 * matched to these rows by walking a cursor forward, or through a hash index for the
 * landblock-surface pairs. `WorldDbReader` keeps the connection, with its transaction, open so
 * that later thumbnail and preview reads see the same state of the file. `load_world_db` closes it
 * on return.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "dat/error.hpp"
#include "worlddb/column_checks.hpp"
#include "worlddb/memory_need.hpp"
#include "worlddb/read_connection.hpp"
#include "worlddb/read_previews.hpp"
#include "worlddb/sqlite.hpp"
#include "worlddb/world_db.hpp"

namespace worlddb {

namespace {

using Causes = std::vector<std::string>;
using sqlite::Statement;

// Reads "[1,2,3]": integers in [0, max], strictly ascending unless `any_order`.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> parse_id_list(std::string_view text,
                                                                     std::uint32_t max,
                                                                     bool any_order = false) {
  // For example, "[3,7,9]" gives {3, 7, 9}, "[3,3]" is refused as out of ascending order, and "[]"
  // gives an empty list. No whitespace is allowed, because from_chars does not skip it, so "[1,
  // 2]" is refused.
  std::vector<std::uint32_t> out;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']')
    return std::unexpected(std::string("not a JSON array of integers"));
  const char* p = text.data() + 1;
  // `end` points at the closing bracket, so from_chars never reads it as part of a number.
  const char* const end = text.data() + text.size() - 1;
  if (p == end) return out;
  for (;;) {
    std::uint32_t value = 0;
    // A sign, a value beyond 32 bits or a non-digit leaves ec set or `next` unmoved, and the text
    // is refused.
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || next == p) return std::unexpected(std::string("not a JSON array of integers"));
    if (value > max) return std::unexpected(fmt::format("{} is out of range", value));
    if (!any_order && !out.empty() && value <= out.back())
      return std::unexpected(fmt::format("{} is out of ascending order", value));
    out.push_back(value);
    p = next;
    // The last number must end right at the bracket; a trailing comma fails on the next
    // from_chars.
    if (p == end) return out;
    if (*p != ',') return std::unexpected(std::string("not a JSON array of integers"));
    ++p;
  }
}

std::optional<std::string> opt_text(const Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return st.text(i);
}

// The cast keeps only the low bits; the range was already held by check_columns before any row is
// read.
template <class T>
std::optional<T> opt_int(const Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return static_cast<T>(st.int64(i));
}

// Runs `sql` and hands every row to `row`, which may refuse it with a cause.
template <class Row>
[[nodiscard]] std::expected<void, Causes> each_row(sqlite::Database& db, std::string_view sql, Row row) {
  // Stops at the first row `row` refuses and returns its causes unchanged; SQLite's own failures
  // come back as a single cause.
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(Causes{st.error()});
  for (;;) {
    auto stepped = st->step();
    if (!stepped) return std::unexpected(Causes{stepped.error()});
    if (!*stepped) return {};
    if (auto r = row(*st); !r) return r;
  }
}

// A failure met reading the rows of `table`: a lone cause (SQLite's, or a row's own) is put
// under "table NAME"; causes that name their place already are kept as they are.
[[nodiscard]] std::expected<void, Causes> in_table(std::string_view table, std::expected<void, Causes> read) {
  // For example, a lone "datatype mismatch" becomes {"table surface", "datatype mismatch"}. A
  // row's own pair {"table surface, id 5", "..."} already names its place and is left as it is.
  if (!read && read.error().size() == 1) read.error().insert(read.error().begin(), fmt::format("table {}", table));
  return read;
}

[[nodiscard]] std::expected<std::int64_t, Causes> pragma_value(sqlite::Database& db, const char* name) {
  std::int64_t value = 0;
  auto r = each_row(db, fmt::format("PRAGMA {}", name), [&](const Statement& st) -> std::expected<void, Causes> {
    value = st.int64(0);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return value;
}

// Refuses a file of another tool or of a schema version this build cannot read before any
// table is read; returns the version.
[[nodiscard]] std::expected<std::int64_t, Causes> check_identity(sqlite::Database& db) {
  auto app = pragma_value(db, "application_id");
  if (!app) return std::unexpected(app.error());
  auto version = pragma_value(db, "user_version");
  if (!version) return std::unexpected(version.error());
  // A file with no application id and user_version 1 gets its own explanation ahead of the id
  // check below, which would otherwise call it no world database at all.
  if (*app == 0 && *version == 1) {
    return std::unexpected(Causes{
        "a database of schema version 1, written by an earlier quorvane-world; this one reads "
        "versions " + std::to_string(kOldestReadableVersion) + " to " + std::to_string(kSchemaVersion) +
        ": audit the world again to compare it"});
  }
  if (*app != kApplicationId) {
    return std::unexpected(Causes{fmt::format(
        "not a world database (application_id {:#010x}; quorvane-world writes {:#010x})",
        static_cast<std::uint32_t>(*app), static_cast<std::uint32_t>(kApplicationId))});
  }
  if (*version < kOldestReadableVersion || *version > kSchemaVersion) {
    return std::unexpected(Causes{fmt::format(
        "a world database of schema version {}; this build reads versions {} to {}", *version,
        kOldestReadableVersion, kSchemaVersion)});
  }
  return *version;
}

// Refuses, before anything is allocated for them, more rows than a world can hold: one per
// landblock key, one per surface id (0x08000000 to 0x08FFFFFF).
[[nodiscard]] std::expected<void, Causes> check_row_counts(sqlite::Database& db) {
  struct Bound {
    const char* table;
    std::int64_t most;
  };
  // The limits come from world_db.hpp, so one constant decides both this refusal and the loader's
  // bounds.
  for (const Bound b : {Bound{"landblock", kMaxLandblocks}, Bound{"surface", kMaxSurfaces}}) {
    std::int64_t rows = 0;
    // The inner LIMIT most + 1 caps the count, so an oversized table is found after at most one
    // row more than allowed, without counting it all.
    auto r = each_row(db, fmt::format("SELECT count(*) FROM (SELECT 1 FROM {} LIMIT {})", b.table, b.most + 1),
                      [&](const Statement& st) -> std::expected<void, Causes> {
                        rows = st.int64(0);
                        return {};
                      });
    // each_row returns a single cause for SQLite failures, and front() takes it under the table's
    // name.
    if (!r) return std::unexpected(Causes{fmt::format("table {}", b.table), r.error().front()});
    if (rows > b.most) {
      return std::unexpected(Causes{fmt::format("table {} holds more than {} rows, more than a world can hold",
                                                b.table, b.most)});
    }
  }
  return {};
}

[[nodiscard]] std::expected<void, Causes> read_run(sqlite::Database& db, RunRow& run) {
  // Counts the rows, because the run must be exactly one row; with several, the fields would hold
  // the last row's values.
  int rows = 0;
  auto r = each_row(
      db,
      "SELECT tool, version, schema_version, started_at, finished_at, portal_dat, portal_bytes, "
      "portal_files, cell_dat, cell_bytes, cell_files, landblocks_option, landblocks, surfaces, "
      "decoded, failed, tile FROM run",
      [&](const Statement& st) -> std::expected<void, Causes> {
        ++rows;
        run.tool = st.text(0);
        run.version = st.text(1);
        run.schema_version = st.int64(2);
        run.started_at = st.text(3);
        run.finished_at = st.text(4);
        run.portal_dat = st.text(5);
        run.portal_bytes = st.int64(6);
        run.portal_files = st.int64(7);
        run.cell_dat = st.text(8);
        run.cell_bytes = st.int64(9);
        run.cell_files = st.int64(10);
        run.landblocks_option = st.text(11);
        run.landblocks = st.int64(12);
        run.surfaces = st.int64(13);
        run.decoded = st.int64(14);
        run.failed = st.int64(15);
        run.tile = st.int64(16);
        return {};
      });
  if (!r) return std::unexpected(Causes{"table run", r.error().front()});
  if (rows != 1) return std::unexpected(Causes{fmt::format("table run holds {} rows, not 1", rows)});
  if (run.tile < 1 || run.tile > 1024)
    return std::unexpected(Causes{fmt::format("table run: thumbnail edge {} out of range", run.tile)});
  return {};
}

// Version 2 lists each surface's landblocks in its row; later versions keep the pairs in their
// own table (read_pairs).
[[nodiscard]] std::expected<void, Causes> read_surfaces(sqlite::Database& db, std::int64_t version,
                                          std::vector<SurfaceRow>& out) {
  // Only version 2 has the JSON list columns. Later versions select NULL in their place, so the
  // column numbers below stay the same for both.
  const bool lists = version == 2;
  auto r = each_row(
      db,
      fmt::format(
          "SELECT id, did, category, surface_type, mean_r, mean_g, mean_b, std_r, std_g, std_b, "
          "luminance, variance, dominant_hue, saturation, width, height, solid, fingerprint, "
          "failed_step, failed_record, failure, landblocks, {}, rule_category, rule, "
          "corrected, note, texture_list, texture, palette, format, texture_width, texture_height, "
          "texture_bytes FROM surface ORDER BY id",
          lists ? "landblock_keys" : "NULL"),
      [&](const Statement& st) -> std::expected<void, Causes> {
        SurfaceRow s;
        const std::int64_t id = st.int64(0);
        s.did = st.text(1);
        const auto where = [&] { return fmt::format("table surface, id {}", id); };
        // The did must be the id as "0x" and eight upper-case hex digits. For example, id
        // 134217985 must read "0x08000101", and "0x8000101" is refused.
        if (id < 0 || id > 0xFFFFFFFF || s.did != fmt::format("0x{:08X}", id))
          return std::unexpected(Causes{where(), fmt::format("did '{}' does not name it", s.did)});
        s.id = static_cast<std::uint32_t>(id);
        s.category = opt_text(st, 2);
        s.surface_type = opt_int<std::uint32_t>(st, 3);
        // Columns 4 to 13 (mean_r through saturation) go to stats[0] to stats[9]; a NULL leaves
        // that entry as it was.
        for (int i = 0; i < 10; ++i)
          if (!st.is_null(4 + i)) s.stats[i] = st.real(4 + i);
        s.width = opt_int<std::uint32_t>(st, 14);
        s.height = opt_int<std::uint32_t>(st, 15);
        if (!st.is_null(16)) s.solid = st.int64(16) != 0;
        s.fingerprint = opt_text(st, 17);
        s.failed_step = opt_text(st, 18);
        s.failed_record = opt_text(st, 19);
        s.failure = opt_text(st, 20);
        // Exactly one of category and failure must be set: a surface is either decoded or failed.
        if (s.category.has_value() == s.failure.has_value())
          return std::unexpected(Causes{where(), "neither decoded nor failed, or both"});
        if (s.category && (!s.width || !s.height || !s.fingerprint))
          return std::unexpected(Causes{where(), "decoded without its size or fingerprint"});
        const std::int64_t users = st.int64(21);
        // Up to 0x10000 landblocks, one per 16-bit key.
        if (users < 0 || users > 0x10000)
          return std::unexpected(Causes{where(), fmt::format("landblocks {} out of range", users)});
        s.landblocks = static_cast<std::uint32_t>(users);
        if (lists) {
          auto keys = parse_id_list(st.text(22), 0xFFFF);
          if (!keys) return std::unexpected(Causes{where(), "landblock_keys: " + keys.error()});
          // In version 2 the count and the list must agree; for example, landblocks 3 with "[1,2]"
          // is refused.
          if (static_cast<std::uint64_t>(users) != keys->size()) {
            return std::unexpected(Causes{where(), fmt::format("landblocks says {}, landblock_keys lists {}",
                                                               users, keys->size())});
          }
          s.landblock_keys.assign(keys->begin(), keys->end());
        }
        s.rule_category = opt_text(st, 23);
        s.rule = opt_int<std::uint32_t>(st, 24);
        s.corrected = !st.is_null(25) && st.int64(25) != 0;
        s.note = opt_text(st, 26);
        s.chain.texture_list = opt_int<std::uint32_t>(st, 27);
        s.chain.texture = opt_int<std::uint32_t>(st, 28);
        s.chain.palette = opt_int<std::uint32_t>(st, 29);
        s.chain.format = opt_text(st, 30);
        s.chain.texture_width = opt_int<std::uint32_t>(st, 31);
        s.chain.texture_height = opt_int<std::uint32_t>(st, 32);
        s.chain.texture_bytes = opt_int<std::uint32_t>(st, 33);
        // The final category and the rules' category come together or not at all.
        if (s.category.has_value() != s.rule_category.has_value())
          return std::unexpected(Causes{where(), "a final category without the rules' one, or the reverse"});
        out.push_back(std::move(s));
        return {};
      });
  return in_table("surface", std::move(r));
}

[[nodiscard]] std::expected<void, Causes> read_landblocks(sqlite::Database& db, std::int64_t version,
                                            std::vector<LandblockRow>& out) {
  const bool lists = version == 2;
  auto r = each_row(
      db,
      fmt::format("SELECT key, hex, has_info, cell_files, cells, surfaces, decoded, failed, {} "
                  "FROM landblock ORDER BY key",
                  lists ? "surface_ids" : "NULL"),
      [&](const Statement& st) -> std::expected<void, Causes> {
        LandblockRow l;
        const std::int64_t key = st.int64(0);
        l.hex = st.text(1);
        const auto where = [&] { return fmt::format("table landblock, key {}", key); };
        // The hex must be the key as "0x" and four upper-case hex digits. For example, key 6699
        // must read "0x1A2B".
        if (key < 0 || key > 0xFFFF || l.hex != fmt::format("0x{:04X}", key))
          return std::unexpected(Causes{where(), fmt::format("hex '{}' does not name it", l.hex)});
        l.key = static_cast<std::uint16_t>(key);
        // These casts rely on check_columns having held each column to its range.
        l.has_info = st.int64(2) != 0;
        l.cell_files = static_cast<std::uint32_t>(st.int64(3));
        l.cells = static_cast<std::uint32_t>(st.int64(4));
        l.surfaces = static_cast<std::uint32_t>(st.int64(5));
        l.decoded = static_cast<std::uint32_t>(st.int64(6));
        l.failed = static_cast<std::uint32_t>(st.int64(7));
        if (lists) {
          // Surface ids must come in strictly ascending order; that is parse_id_list's default.
          auto ids = parse_id_list(st.text(8), 0xFFFFFFFF);
          if (!ids) return std::unexpected(Causes{where(), "surface_ids: " + ids.error()});
          if (ids->size() != l.surfaces) {
            return std::unexpected(Causes{where(), fmt::format("surfaces says {}, surface_ids lists {}",
                                                               l.surfaces, ids->size())});
          }
          l.surface_ids = std::move(*ids);
        }
        out.push_back(std::move(l));
        return {};
      });
  return in_table("landblock", std::move(r));
}

// Problems joined to their landblocks (both in ascending order).
[[nodiscard]] std::expected<void, Causes> read_problems(sqlite::Database& db, std::vector<LandblockRow>& landblocks) {
  // `at` only moves forward, so this join needs both the problems and the landblocks ascending by
  // key. A problem whose key falls in a gap between landblocks is refused.
  std::size_t at = 0;
  auto r = each_row(
      db, "SELECT landblock, record, reason, asked_by FROM problem ORDER BY landblock, record",
      [&](const Statement& st) -> std::expected<void, Causes> {
        const std::int64_t key = st.int64(0);
        while (at < landblocks.size() && landblocks[at].key < key) ++at;
        if (at == landblocks.size() || landblocks[at].key != key)
          return std::unexpected(Causes{fmt::format("table problem: landblock {} is not in table landblock", key)});
        landblocks[at].problems.push_back(
            ProblemRow{static_cast<std::uint32_t>(st.int64(1)), st.text(2), st.text(3)});
        return {};
      });
  return in_table("problem", std::move(r));
}


// The surface ids as an open-addressing hash map to their rows (linear probing, at most half
// full): a world's millions of landblock-surface pairs are each looked up in a few nanoseconds.
class IdIndex {
 public:
  // Returned by find for an id that has no row.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit IdIndex(const std::vector<SurfaceRow>& surfaces) {
    // Capacity is the smallest power of two, at least 16, that is no less than twice the number of
    // surfaces. For example, 100 surfaces give 256 slots and mask 255, so the table is at most
    // half full and probes stay short.
    std::size_t capacity = 16;
    while (capacity < 2 * surfaces.size()) capacity *= 2;
    mask_ = capacity - 1;
    slots_.assign(capacity, Slot{});
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      std::size_t at = hash(surfaces[i].id);
      while (slots_[at].id_plus_one != 0) at = (at + 1) & mask_;
      // The id is stored plus one, so id 0 can be told from an empty slot. Probing moves one slot
      // at a time, wrapping through the mask.
      slots_[at] = Slot{std::uint64_t{surfaces[i].id} + 1, i};  // 0 marks an empty slot
    }
  }
  // The row of `id`, or npos.
  std::size_t find(std::int64_t id) const {
    // An id outside the 32-bit range can match no surface and is answered without probing.
    if (id < 0 || id > 0xFFFFFFFF) return npos;
    for (std::size_t at = hash(static_cast<std::uint32_t>(id));; at = (at + 1) & mask_) {
      // Nothing is ever removed, so an empty slot ends the probe chain: the id is not present.
      if (slots_[at].id_plus_one == 0) return npos;
      if (slots_[at].id_plus_one == static_cast<std::uint64_t>(id) + 1) return slots_[at].row;
    }
  }
  bool contains(std::uint32_t id) const { return find(id) != npos; }

 private:
  struct Slot {
    std::uint64_t id_plus_one = 0;
    std::size_t row = 0;
  };
  std::size_t hash(std::uint32_t id) const {
    // Multiplies the id by a fixed odd constant and keeps the product's bits from 32 upward,
    // masked to the table's size.
    return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// The landblock–surface pairs, into both sides' lists: from table landblock_uses (version 3) or
// from the rows of table user_uses that stand for a pair (version 4). Read in the table's
// order: SQLite would rather skip-scan the index by surface, which sends each row to another
// landblock's list and misses the cache at nearly every pair (a quarter slower on a large
// world). Each landblock gathers its surfaces' rows as they come (its own rows, then each
// cell's); the surfaces' side is sorted out from those by counting, in key order, and the
// landblocks' side back from it, in id order: both come out ascending without a comparison
// sort (sorting each landblock's list took a fifth of the reading).
[[nodiscard]] std::expected<void, Causes> read_pairs(sqlite::Database& db, std::int64_t version,
                                                     std::vector<SurfaceRow>& surfaces,
                                                     std::vector<LandblockRow>& landblocks) {
  // Version 3 reads its own pair table. Any other version reads the pairs out of user_uses.
  const std::string table = version == 3 ? "landblock_uses" : "user_uses";
  const IdIndex rows(surfaces);
  // Maps each 16-bit key to the landblock's index in `landblocks`, or -1 for a key with no
  // landblock; the lookup per pair is then one array read.
  std::vector<std::int32_t> at_key(0x10000, -1);
  for (std::size_t i = 0; i < landblocks.size(); ++i) {
    at_key[landblocks[i].key] = static_cast<std::int32_t>(i);
    // Reserves what the landblock claims. A pair beyond that claim is refused below, so the list
    // never grows past it.
    landblocks[i].surface_ids.reserve(landblocks[i].surfaces);
  }
  // Until the end, each landblock's list holds its surfaces' rows in `surfaces`, as read.
  auto r = each_row(
      db,
      version == 3 ? "SELECT landblock, surface FROM landblock_uses"
                   : "SELECT iif(kind = 3, user, user >> 16), surface FROM user_uses WHERE landblock_pair = 1 AND +kind >= 2 "
                     "ORDER BY user",
      [&](const Statement& st) -> std::expected<void, Causes> {
        const std::int64_t key = st.int64(0);
        const std::int64_t id = st.int64(1);
        if (key < 0 || key > 0xFFFF || at_key[static_cast<std::size_t>(key)] < 0)
          return std::unexpected(Causes{fmt::format("table {}: landblock {} is not in table landblock", table, key)});
        const std::size_t row = rows.find(id);
        if (row == IdIndex::npos) {
          return std::unexpected(Causes{fmt::format(
              "table {}, landblock {}: surface {} is not in table surface", table, key, id)});
        }
        LandblockRow& l = landblocks[static_cast<std::size_t>(at_key[static_cast<std::size_t>(key)])];
        // The memory counted before the load holds what the landblocks say they use: one more
        // is refused at once rather than held.
        if (l.surface_ids.size() == l.surfaces) {
          if (std::ranges::find(l.surface_ids, static_cast<std::uint32_t>(row)) != l.surface_ids.end()) {
            return std::unexpected(Causes{fmt::format("table {}, landblock {}", table, key),
                                          fmt::format("surface {} paired twice", id)});
          }
          return std::unexpected(Causes{fmt::format("table landblock, key {}", l.key),
                                        fmt::format("surfaces says {}, {} holds more", l.surfaces, table)});
        }
        // Stores the surface's row index, not its id, so the counting below can index arrays
        // directly.
        l.surface_ids.push_back(static_cast<std::uint32_t>(row));
        return {};
      });
  if (auto read = in_table(table, std::move(r)); !read) return read;
  std::vector<std::uint32_t> count(surfaces.size(), 0);
  for (const LandblockRow& l : landblocks) {
    // Each landblock must have exactly as many pairs as its surfaces column says; fewer is refused
    // here.
    if (l.surface_ids.size() != l.surfaces) {
      return std::unexpected(Causes{fmt::format("table landblock, key {}", l.key),
                                    fmt::format("surfaces says {}, {} holds {}", l.surfaces, table,
                                                l.surface_ids.size())});
    }
    for (const std::uint32_t row : l.surface_ids) ++count[row];
  }
  // Each surface's keys, ascending (the landblocks are in key order), into one flat array; a
  // pair read twice is a key twice in a row there.
  std::vector<std::uint32_t> next(surfaces.size() + 1, 0);
  // Prefix sums give each surface's start in `keys`. For example, counts {2, 0, 3} give next {0,
  // 2, 2, 5}.
  for (std::size_t i = 0; i < surfaces.size(); ++i) next[i + 1] = next[i] + count[i];
  std::vector<std::uint16_t> keys(next.back());
  for (const LandblockRow& l : landblocks)
    for (const std::uint32_t row : l.surface_ids) keys[next[row]++] = l.key;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = first + static_cast<std::ptrdiff_t>(count[i]);
    // Within an ascending slice, a pair read twice shows up as two equal keys side by side.
    if (const auto twice = std::adjacent_find(first, last); twice != last) {
      return std::unexpected(Causes{fmt::format("table {}, landblock {}", table, *twice),
                                    fmt::format("surface {} paired twice", surfaces[i].id)});
    }
    begin += count[i];
  }
  begin = 0;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    // The pairs found must match each surface's own landblocks column.
    if (count[i] != surfaces[i].landblocks) {
      return std::unexpected(Causes{fmt::format("table surface, id {}", surfaces[i].id),
                                    fmt::format("landblocks says {}, {} holds {}", surfaces[i].landblocks, table,
                                                count[i])});
    }
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(begin);
    surfaces[i].landblock_keys.assign(first, first + static_cast<std::ptrdiff_t>(count[i]));
    begin += count[i];
  }
  // The landblocks' side again, from the surfaces in id order: ascending ids.
  for (LandblockRow& l : landblocks) l.surface_ids.clear();
  for (const SurfaceRow& s : surfaces)
    for (const std::uint16_t key : s.landblock_keys)
      landblocks[static_cast<std::size_t>(at_key[key])].surface_ids.push_back(s.id);
  return {};
}

// The first users of one kind of one surface, ascending, from table user_uses_by_surface.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> first_users(Statement& st, std::int64_t surface,
                                                                   std::size_t kind, std::uint32_t max) {
  std::vector<std::uint32_t> out;
  // The statement is prepared once by read_users and reused for every surface and kind. It is
  // reset after each call so the next binding starts clean, and its LIMIT caps the list at
  // kFirstUsers ids.
  st.bind(1, surface);
  st.bind(2, static_cast<std::int64_t>(kind));
  for (;;) {
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    const std::int64_t user = st.int64(0);
    // Each id must fall within the kind's range: up to 0xFFFF for landblocks and 0xFFFFFFFF for
    // the other kinds.
    if (user < 0 || user > max) return std::unexpected(fmt::format("{} is out of range", user));
    out.push_back(static_cast<std::uint32_t>(user));
  }
  if (auto done = st.reset(); !done) return std::unexpected(done.error());
  return out;
}

// Each surface's users per kind: the counts of table surface_users and the first ids, from its
// JSON columns (version 2) or from the users in surface order (the whole lists are not read).
[[nodiscard]] std::expected<void, Causes> read_users(sqlite::Database& db, std::int64_t version,
                                       std::vector<SurfaceRow>& surfaces) {
  // The kind names, in UserKind order; the column order of surface_users and the index k follow
  // them.
  static constexpr const char* kKinds[kUserKinds] = {"meshes", "setups", "cells", "landblocks"};
  const bool lists = version == 2;
  // Version 3 has the surface-ordered table user_uses_by_surface; other versions query user_uses
  // directly.
  const std::string by_surface = version == 3 ? "user_uses_by_surface" : "user_uses";
  std::optional<Statement> first_of;
  // Version 2 reads the first users from JSON columns, so no statement is prepared for it.
  if (!lists) {
    // Version 3 kept the surface order as a table of its own; version 4 as an index.
    auto st = db.prepare(fmt::format("SELECT user FROM {} WHERE surface = ?1 AND kind = ?2 ORDER BY user LIMIT {}",
                                     by_surface, kFirstUsers));
    if (!st) return std::unexpected(Causes{"table " + by_surface, st.error()});
    first_of.emplace(std::move(*st));
  }
  std::size_t at = 0;
  auto r = each_row(
      db,
      lists ? "SELECT surface, meshes, setups, cells, landblocks, first_meshes, first_setups, first_cells, "
              "first_landblocks FROM surface_users ORDER BY surface"
            : "SELECT surface, meshes, setups, cells, landblocks FROM surface_users ORDER BY surface",
      [&](const Statement& st) -> std::expected<void, Causes> {
        const std::int64_t id = st.int64(0);
        while (at < surfaces.size() && surfaces[at].id < id) ++at;
        if (at == surfaces.size() || surfaces[at].id != id)
          return std::unexpected(Causes{fmt::format("table surface_users: surface {} is not in table surface", id)});
        const auto where = [&] { return fmt::format("table surface_users, surface {}", id); };
        for (std::size_t k = 0; k < kUserKinds; ++k) {
          const std::int64_t count = st.int64(1 + static_cast<int>(k));
          const std::uint32_t max = k == static_cast<std::size_t>(UserKind::Landblock) ? 0xFFFF : 0xFFFFFFFF;
          const std::string source = lists ? fmt::format("first_{}", kKinds[k]) : by_surface;
          auto first = lists ? parse_id_list(st.text(5 + static_cast<int>(k)), max) : first_users(*first_of, id, k, max);
          if (!first) return std::unexpected(Causes{where(), fmt::format("{}: {}", source, first.error())});
          // The first list must hold min(count, kFirstUsers) ids. For example, a count of 3 needs
          // exactly 3 ids, and a larger count needs kFirstUsers.
          if (count < 0 || count > 0xFFFFFFFF ||
              first->size() != std::min<std::uint64_t>(static_cast<std::uint64_t>(count), kFirstUsers)) {
            return std::unexpected(Causes{where(), fmt::format("{} says {}, {} lists {}", kKinds[k], count, source,
                                                               first->size())});
          }
          surfaces[at].users[k] = UserSummary{static_cast<std::uint32_t>(count), std::move(*first)};
        }
        return {};
      });
  return in_table("surface_users", std::move(r));
}

[[nodiscard]] std::expected<void, Causes> read_corrections(sqlite::Database& db, std::vector<CorrectionRow>& out) {
  auto r = each_row(
      db,
      "SELECT surface, did, category, note, fingerprint, surface_type, state, why FROM correction "
      "ORDER BY surface",
      [&](const Statement& st) -> std::expected<void, Causes> {
        CorrectionRow c;
        c.surface = static_cast<std::uint32_t>(st.int64(0));
        c.did = st.text(1);
        c.category = st.text(2);
        c.note = st.text(3);
        c.fingerprint = opt_text(st, 4);
        c.surface_type = opt_int<std::uint32_t>(st, 5);
        c.state = st.text(6);
        c.why = opt_text(st, 7);
        // Only these four states are accepted; any other text refuses the table.
        if (c.state != "applied" && c.state != "stale" && c.state != "unused" && c.state != "same")
          return std::unexpected(Causes{fmt::format("table correction, surface {}: state '{}'", c.surface, c.state)});
        out.push_back(std::move(c));
        return {};
      });
  return in_table("correction", std::move(r));
}

[[nodiscard]] std::expected<void, Causes> read_thumbnails(sqlite::Database& db, std::vector<SurfaceRow>& surfaces) {
  std::size_t at = 0;
  auto r = each_row(db, "SELECT surface, png FROM thumbnail ORDER BY surface",
                    [&](const Statement& st) -> std::expected<void, Causes> {
                      const std::int64_t id = st.int64(0);
                      while (at < surfaces.size() && surfaces[at].id < id) ++at;
                      // Thumbnails belong only to decoded surfaces that are in table surface,
                      // matched by the same forward walk.
                      if (at == surfaces.size() || surfaces[at].id != id || !surfaces[at].decoded()) {
                        return std::unexpected(Causes{fmt::format(
                            "table thumbnail: surface {} is not a decoded surface", id)});
                      }
                      const auto png = st.blob(1);
                      // The blob's bytes are copied into the surface's own vector before the
                      // statement steps on.
                      surfaces[at].thumbnail_png.assign(png.begin(), png.end());
                      return {};
                    });
  return in_table("thumbnail", std::move(r));
}

// Binary search over a vector sorted by id, used while a surface list is still being filled and no
// `WorldDb` is yet at hand.
std::optional<std::size_t> find_surface_in(const std::vector<SurfaceRow>& surfaces, std::uint32_t id) {
  const auto it = std::lower_bound(surfaces.begin(), surfaces.end(), id,
                                   [](const SurfaceRow& s, std::uint32_t v) { return s.id < v; });
  if (it == surfaces.end() || it->id != id) return std::nullopt;
  return static_cast<std::size_t>(it - surfaces.begin());
}

// Whether the database has the table, or the table has the column: the review aids are read
// when present (a database written before them has none).
[[nodiscard]] std::expected<bool, Causes> schema_has(sqlite::Database& db, std::string_view sql) {
  // True as soon as the query yields any row.
  bool found = false;
  auto r = each_row(db, sql, [&](const Statement&) -> std::expected<void, Causes> {
    found = true;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return found;
}

// The review aids of the surface table: doubt and the suggestion, for decoded surfaces only.
[[nodiscard]] std::expected<void, Causes> read_suggestions(sqlite::Database& db, std::vector<SurfaceRow>& surfaces) {
  std::size_t at = 0;
  // A second pass over table surface for the review aid columns, matched in id order with the rows
  // read_surfaces already built. Read_surfaces has already refused an out-of-range id, so a row
  // that finds no match could only be one it saw again.
  auto r = each_row(
      db, "SELECT id, doubt, suggested_category, suggestion_confidence, suggested_from FROM surface ORDER BY id",
      [&](const Statement& st) -> std::expected<void, Causes> {
        const std::int64_t id = st.int64(0);
        while (at < surfaces.size() && surfaces[at].id < id) ++at;
        if (at == surfaces.size() || surfaces[at].id != id)
          return std::unexpected(Causes{fmt::format("table surface, id {}: read twice", id)});
        SurfaceRow& s = surfaces[at];  // the rows read_surfaces read, in the same order
        const auto where = [&] { return fmt::format("table surface, id {}", id); };
        if (!st.is_null(1)) s.doubt = st.real(1);
        s.suggested_category = opt_text(st, 2);
        if (!st.is_null(3)) s.suggestion_confidence = st.real(3);
        // The negated test also refuses NaN, which fails every comparison.
        if (s.doubt && !(*s.doubt >= 0.0 && *s.doubt <= 1.0))
          return std::unexpected(Causes{where(), fmt::format("doubt {} is not between 0 and 1", *s.doubt)});
        if (s.doubt && !s.decoded()) return std::unexpected(Causes{where(), "a failed surface with a doubt"});
        // Category and confidence come together, and suggested_from is set exactly when they are.
        if (s.suggested_category.has_value() != s.suggestion_confidence.has_value() ||
            s.suggested_category.has_value() == st.is_null(4))
          return std::unexpected(Causes{where(), "a suggestion without its confidence or its sources"});
        if (!s.suggested_category) return {};
        // A suggestion must be for a decoded surface and must name a category other than its
        // current one.
        if (!s.decoded() || s.suggested_category == s.category)
          return std::unexpected(Causes{where(), "a suggestion for a failed surface, or equal to its category"});
        if (!(*s.suggestion_confidence >= 0.0 && *s.suggestion_confidence <= 1.0)) {
          return std::unexpected(Causes{
              where(), fmt::format("suggestion_confidence {} is not between 0 and 1", *s.suggestion_confidence)});
        }
        // Source ids may come in any order, as long as each fits in 32 bits, and there may be at
        // most five of them.
        auto from = parse_id_list(st.text(4), 0xFFFFFFFF, true);
        if (!from) return std::unexpected(Causes{where(), "suggested_from: " + from.error()});
        if (from->size() > 5)
          return std::unexpected(Causes{where(), fmt::format("suggested_from lists {} ids, more than 5", from->size())});
        s.suggested_from = std::move(*from);
        return {};
      });
  return in_table("surface", std::move(r));
}

// Each decoded surface's similar surfaces, ranks 1, 2, … in order of distance.
[[nodiscard]] std::expected<void, Causes> read_similar(sqlite::Database& db, std::vector<SurfaceRow>& surfaces) {
  std::size_t at = 0;
  auto r = each_row(
      db, "SELECT surface, neighbour, rank, distance FROM similar ORDER BY surface, rank",
      [&](const Statement& st) -> std::expected<void, Causes> {
        const std::int64_t id = st.int64(0), neighbour = st.int64(1), rank = st.int64(2);
        const double distance = st.real(3);
        const auto where = [&] { return fmt::format("table similar, surface {} rank {}", id, rank); };
        while (at < surfaces.size() && surfaces[at].id < id) ++at;
        if (at == surfaces.size() || surfaces[at].id != id || !surfaces[at].decoded())
          return std::unexpected(Causes{where(), "not a decoded surface"});
        SurfaceRow& s = surfaces[at];
        if (neighbour < 0 || neighbour > 0xFFFFFFFF || neighbour == id)
          return std::unexpected(Causes{where(), fmt::format("neighbour {} is not another surface", neighbour)});
        // The neighbour is found by binary search among all surfaces. It must be decoded and must
        // not be the surface itself.
        const auto other = find_surface_in(surfaces, static_cast<std::uint32_t>(neighbour));
        if (!other || !surfaces[*other].decoded())
          return std::unexpected(Causes{where(), fmt::format("neighbour {} is not a decoded surface", neighbour)});
        // Rows arrive ordered by surface and rank, so each surface's ranks must run 1, 2, 3 with
        // no gap or repeat. For example, ranks 1 then 3 are refused.
        if (rank != static_cast<std::int64_t>(s.similar.size()) + 1)
          return std::unexpected(Causes{where(), "ranks do not run 1, 2, 3, …"});
        // Distances must not be negative or NaN, and must not fall as the rank rises; equal
        // distances are allowed.
        if (!(distance >= 0.0) || (!s.similar.empty() && distance < s.similar.back().distance))
          return std::unexpected(Causes{where(), fmt::format("distance {} is not in ascending order", distance)});
        s.similar.push_back(SimilarSurface{static_cast<std::uint32_t>(neighbour), distance});
        return {};
      });
  return in_table("similar", std::move(r));
}

// Every landblock's surfaces are surfaces of the table, and the two sides of the pairs agree
// in number.
[[nodiscard]] std::expected<void, Causes> check_pairs(const WorldDb& db) {
  // Checks the surface ids named by the landblocks, which in version 2 come straight from the JSON
  // lists. The second loop compares the total count from each side.
  const IdIndex ids(db.surfaces);
  std::uint64_t from_landblocks = 0, from_surfaces = 0;
  for (const auto& l : db.landblocks) {
    from_landblocks += l.surface_ids.size();
    for (const std::uint32_t id : l.surface_ids) {
      if (!ids.contains(id)) {
        return std::unexpected(Causes{fmt::format(
            "table landblock, key {}: surface {} is not in table surface", l.key, id)});
      }
    }
  }
  for (const auto& s : db.surfaces) from_surfaces += s.landblock_keys.size();
  if (from_landblocks != from_surfaces) {
    return std::unexpected(Causes{fmt::format(
        "the landblocks list {} surface uses, the surfaces {}", from_landblocks, from_surfaces)});
  }
  return {};
}

// Reads the database at `path` in one read transaction, which stays open in `kept` (when not
// null) for later reads of the same state of the file.
[[nodiscard]] std::expected<WorldDb, Causes> load(const std::filesystem::path& path, const LoadOptions& options,
                                    std::optional<sqlite::Database>* kept = nullptr) {
  // stat follows a symbolic link, so the file it points to is what must be regular.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(Causes{std::strerror(errno)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(Causes{"not a regular file"});
  auto db = open_to_read(path);
  if (!db) return std::unexpected(Causes{db.error()});
  // Once set, the stop flag can end long SQLite statements early; the check at the end catches a
  // stop that no statement saw.
  db->stop_when(options.stop);
  // Every read below, and any later read through `kept`, sees the same snapshot of the file.
  if (auto begun = db->exec("BEGIN"); !begun) return std::unexpected(Causes{begun.error()});
  const auto version = check_identity(*db);
  if (!version) return std::unexpected(version.error());
  if (auto r = check_row_counts(*db); !r) return std::unexpected(r.error());
  WorldDb world;
  // The memory needed is counted from the database and taken from the budget before anything is
  // allocated, so a load too large is refused up front.
  if (options.budget != nullptr) {
    auto need = memory_need(*db, *version, options.thumbnails);
    if (!need) return std::unexpected(need.error());
    if (auto taken = take_from(*options.budget, *need); !taken) return std::unexpected(taken.error());
    world.surfaces.reserve(need->surfaces);
  }
  // Runs before any reader, so the casts and type reads below can rely on each column's storage
  // type and range.
  if (auto r = check_columns(*db, *version); !r) return std::unexpected(r.error());
  if (auto r = read_run(*db, world.run); !r) return std::unexpected(r.error());
  // Surfaces are read before thumbnails, users, pairs, suggestions and similar surfaces, because
  // each of those is matched against these rows.
  if (auto r = read_surfaces(*db, *version, world.surfaces); !r) return std::unexpected(r.error());
  if (options.thumbnails) {
    if (auto r = read_thumbnails(*db, world.surfaces); !r) return std::unexpected(r.error());
    if (options.thumbnails_read) {
      std::vector<ThumbnailRow> thumbnails;
      for (SurfaceRow& s : world.surfaces)
        if (s.decoded()) thumbnails.push_back(ThumbnailRow{s.id, std::move(s.thumbnail_png)});
      options.thumbnails_read(world.run, std::move(thumbnails));
    }
  }
  if (auto r = read_users(*db, *version, world.surfaces); !r) return std::unexpected(r.error());
  if (auto r = read_landblocks(*db, *version, world.landblocks); !r) return std::unexpected(r.error());
  // Version 2 already read both sides of the pairs from the JSON lists. Later versions need
  // landblocks read first, because read_pairs fills them.
  if (*version != 2) {
    if (auto r = read_pairs(*db, *version, world.surfaces, world.landblocks); !r) return std::unexpected(r.error());
  }
  if (auto r = read_problems(*db, world.landblocks); !r) return std::unexpected(r.error());
  if (auto r = read_corrections(*db, world.corrections); !r) return std::unexpected(r.error());
  // The review aids are read only when table surface has a doubt column.
  auto has_aids = schema_has(*db, "SELECT 1 FROM pragma_table_info('surface') WHERE name = 'doubt'");
  if (!has_aids) return std::unexpected(has_aids.error());
  if (*has_aids) {
    if (auto r = read_suggestions(*db, world.surfaces); !r) return std::unexpected(r.error());
  }
  auto has_similar = schema_has(*db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'similar'");
  if (!has_similar) return std::unexpected(has_similar.error());
  if (*has_similar) {
    if (auto r = read_similar(*db, world.surfaces); !r) return std::unexpected(r.error());
  }
  if (auto r = check_pairs(world); !r) return std::unexpected(r.error());
  // Short statements end before SQLite looks at the flag: a stop asked for is said here.
  if (options.stop && options.stop->load()) return std::unexpected(Causes{"interrupted"});
  // The connection is kept with its transaction still open, so later reads see the state that was
  // loaded.
  if (kept != nullptr) kept->emplace(std::move(*db));
  return world;
}

// Loads the thumbnails of the given ids on request. An unknown or failed surface is skipped, and a
// decoded surface without a thumbnail row keeps what it had.
[[nodiscard]] std::expected<void, Causes> thumbnails_of(sqlite::Database& db, WorldDb& world, const std::vector<std::uint32_t>& ids) {
  auto st = db.prepare("SELECT png FROM thumbnail WHERE surface = ?1");
  if (!st) return std::unexpected(Causes{"table thumbnail", st.error()});
  for (const std::uint32_t id : ids) {
    const auto at = find_surface(world, id);
    if (!at || !world.surfaces[*at].decoded()) continue;
    st->bind(1, std::int64_t{id});
    auto row = st->step();
    if (!row) return std::unexpected(Causes{"table thumbnail", row.error()});
    if (*row) {
      const auto png = st->blob(0);
      world.surfaces[*at].thumbnail_png.assign(png.begin(), png.end());
    }
    // Reset lets the same statement be bound to the next id.
    if (auto done = st->reset(); !done) return std::unexpected(Causes{"table thumbnail", done.error()});
  }
  return {};
}

}  // namespace

struct WorldDbReader::Connection {
  // Holds the connection, and its open read transaction, for as long as the reader lives.
  std::optional<sqlite::Database> db;
};

WorldDbReader::WorldDbReader(WorldDbReader&&) noexcept = default;
WorldDbReader& WorldDbReader::operator=(WorldDbReader&&) noexcept = default;
WorldDbReader::~WorldDbReader() = default;

[[nodiscard]] std::expected<WorldDbReader, tools::Failure> WorldDbReader::open(const std::filesystem::path& path,
                                                                const LoadOptions& options) {
  WorldDbReader reader;
  reader.path_ = path;
  // The connection is created before loading, so load can put the database into it when it
  // succeeds.
  reader.connection_ = std::make_unique<Connection>();
  auto world = load(path, options, &reader.connection_->db);
  if (!world) {
    return std::unexpected(
        tools::Failure{fmt::format("read database {}", dat::display_path(path)), std::move(world.error())});
  }
  reader.world = std::move(*world);
  return reader;
}

[[nodiscard]] std::expected<void, tools::Failure> WorldDbReader::load_thumbnails(const std::vector<std::uint32_t>& ids) {
  // Uses the transaction left open by open(), so the thumbnails match the rows already loaded.
  if (auto r = thumbnails_of(*connection_->db, world, ids); !r) {
    return std::unexpected(
        tools::Failure{fmt::format("read database {}", dat::display_path(path_)), std::move(r.error())});
  }
  return {};
}

[[nodiscard]] std::expected<void, tools::Failure> WorldDbReader::each_preview(const PreviewVisit& visit,
                                                                             const std::atomic<bool>* stop) {
  // Reads the previews through the kept connection, from the same snapshot as the loaded world.
  if (auto r = read_previews(*connection_->db, visit, stop); !r) {
    return std::unexpected(
        tools::Failure{fmt::format("read database {}", dat::display_path(path_)), std::move(r.error())});
  }
  return {};
}

[[nodiscard]] std::expected<WorldDb, tools::Failure> load_world_db(const std::filesystem::path& path,
                                                     const LoadOptions& options) {
  // Loads without keeping anything: the connection, and its transaction, close when load returns.
  auto world = load(path, options);
  if (!world) {
    return std::unexpected(
        tools::Failure{fmt::format("read database {}", dat::display_path(path)), std::move(world.error())});
  }
  return std::move(*world);
}

}  // namespace worlddb
