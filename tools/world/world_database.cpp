#include "world/world_database.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
#include <system_error>

#include "dat/error.hpp"
#include "run/parallel.hpp"
#include "worlddb/sqlite.hpp"
#include "world/user_lists.hpp"
#include "worlddb/world_db.hpp"

namespace world {

// kWorldSchema is world_schema.sql, embedded at build time (embed_sql.cmake).

std::string database_context(const std::filesystem::path& path) {
  return fmt::format("write database {}", dat::display_path(path));
}

namespace {

// Built after the rows are in: one sort instead of an index kept up to date row by row. Then
// the tables' sizes for the query planner (from a sample of each b-tree: a fraction of a
// second), without which a whole-world join of the pairs to the surfaces walks the pairs and
// looks up a surface for each instead of walking the surfaces and their range of pairs.
const char* const kWorldIndexes = R"sql(
CREATE INDEX surface_by_category ON surface(category);
CREATE INDEX surface_by_failed_step ON surface(failed_step) WHERE failed_step IS NOT NULL;
CREATE INDEX surface_by_fingerprint ON surface(fingerprint) WHERE fingerprint IS NOT NULL;
PRAGMA analysis_limit = 1000;
ANALYZE;
)sql";

tools::Failure db_failure(const std::filesystem::path& path, std::string cause) {
  return tools::Failure::with_context(database_context(path), std::move(cause));
}

// What the writer does now and then while it inserts a long table: the thumbnails decoded
// meanwhile go in, rather than pile up in memory until the table is done.
using Between = std::function<worlddb::sqlite::Result()>;

// Rows of integers inserted many to a statement, in the table's key order (each one appended
// to its b-tree): one statement per row costs as much again as the rows themselves.
template <std::size_t Columns>
class BatchInsert {
 public:
  static constexpr std::size_t kRowsPerStatement = 128;
  static constexpr std::size_t kStatementsBetween = 16;

  // `between`, when given, runs after every kStatementsBetween statements.
  BatchInsert(worlddb::sqlite::Database& db, std::string table, const Between* between = nullptr)
      : db_(db), table_(std::move(table)), between_(between) {}

  [[nodiscard]] worlddb::sqlite::Result add(const std::array<std::int64_t, Columns>& row) {
    rows_.push_back(row);
    if (rows_.size() < kRowsPerStatement) return {};
    if (!full_) {
      auto st = prepare(kRowsPerStatement);
      if (!st) return std::unexpected(st.error());
      full_.emplace(std::move(*st));
    }
    if (auto r = run(*full_); !r) return r;
    if (between_ != nullptr && ++statements_ % kStatementsBetween == 0) return (*between_)();
    return {};
  }

  // Inserts the rows still waiting.
  [[nodiscard]] worlddb::sqlite::Result finish() {
    if (rows_.empty()) return {};
    auto st = prepare(rows_.size());
    if (!st) return std::unexpected(st.error());
    return run(*st);
  }

 private:
  [[nodiscard]] std::expected<worlddb::sqlite::Statement, std::string> prepare(std::size_t rows) {
    std::string one = "(?";
    for (std::size_t c = 1; c < Columns; ++c) one += ", ?";
    one += ")";
    std::string sql = "INSERT INTO " + table_ + " VALUES " + one;
    for (std::size_t r = 1; r < rows; ++r) sql += ", " + one;
    return db_.prepare(sql);
  }

  [[nodiscard]] worlddb::sqlite::Result run(worlddb::sqlite::Statement& st) {
    int at = 1;
    for (const auto& row : rows_)
      for (const std::int64_t v : row) st.bind(at++, v);
    rows_.clear();
    return st.run();
  }

  worlddb::sqlite::Database& db_;
  std::string table_;
  const Between* between_;
  std::size_t statements_ = 0;
  std::vector<std::array<std::int64_t, Columns>> rows_;
  std::optional<worlddb::sqlite::Statement> full_;
};

// One row of a landblock's category histogram: an index into LandblockTallies::category_names.
struct CategoryCount {
  std::uint32_t category = 0;
  std::int64_t surfaces = 0;
};

// What each landblock's row and histogram count of its surfaces once they are decoded (and
// corrected): the failed ones, the decoded ones' pixels, and the final categories.
struct LandblockTallies {
  std::vector<std::int64_t> failed;
  std::vector<std::int64_t> pixels;
  // The final categories met, in byte order, and each landblock's histogram in that order.
  std::vector<std::string_view> category_names;
  std::vector<std::vector<CategoryCount>> categories;
};

std::string_view final_category(const SurfaceOutcome& s) {
  return s.corrected_category ? std::string_view(*s.corrected_category)
                              : std::string_view(s.result->category);
}

LandblockTallies landblock_tallies(const WorldAudit& audit) {
  LandblockTallies t;
  // Each decoded surface's final category as an index into the sorted names, so that a
  // landblock's histogram is a few counters.
  constexpr std::uint32_t kNoCategory = std::numeric_limits<std::uint32_t>::max();
  for (const SurfaceOutcome& s : audit.surfaces)
    if (s.result) t.category_names.push_back(final_category(s));
  std::ranges::sort(t.category_names);
  t.category_names.erase(std::unique(t.category_names.begin(), t.category_names.end()), t.category_names.end());
  // Compact per-surface facts, so that the walk over millions of pairs stays in cache (an
  // outcome is hundreds of bytes).
  std::vector<std::uint32_t> category_of(audit.surfaces.size(), kNoCategory);
  std::vector<std::int64_t> pixels_of(audit.surfaces.size(), 0);
  for (std::size_t s = 0; s < audit.surfaces.size(); ++s) {
    const SurfaceOutcome& o = audit.surfaces[s];
    if (!o.result) continue;
    category_of[s] = static_cast<std::uint32_t>(
        std::ranges::lower_bound(t.category_names, final_category(o)) - t.category_names.begin());
    pixels_of[s] = std::int64_t{o.result->width} * o.result->height;
  }
  t.failed.resize(audit.landblocks.size());
  t.pixels.resize(audit.landblocks.size());
  t.categories.resize(audit.landblocks.size());
  tools::parallel_for_each_index(audit.landblocks.size(), 64, [&](std::size_t i) {
    std::int64_t failed = 0, pixels = 0;
    std::array<std::int64_t, 64> small{};
    std::vector<std::int64_t> large;
    std::int64_t* counts = small.data();
    if (t.category_names.size() > small.size()) {
      large.assign(t.category_names.size(), 0);
      counts = large.data();
    }
    for (const std::uint32_t s : audit.landblocks[i].surfaces) {
      if (category_of[s] == kNoCategory) {
        ++failed;
      } else {
        ++counts[category_of[s]];
        pixels += pixels_of[s];
      }
    }
    t.failed[i] = failed;
    t.pixels[i] = pixels;
    for (std::uint32_t c = 0; c < t.category_names.size(); ++c)
      if (counts[c] != 0) t.categories[i].push_back({c, counts[c]});
  });
  return t;
}

// Each landblock's histogram rows, in key order (each one appended to the table's b-tree),
// many rows to a statement: one statement per row cost as much again as the rows themselves.
[[nodiscard]] worlddb::sqlite::Result insert_histograms(worlddb::sqlite::Database& db, const WorldAudit& audit,
                                          const LandblockTallies& tallies, const std::atomic<bool>& stop) {
  constexpr std::size_t kRowsPerStatement = 64;
  struct Row {
    std::uint16_t key;
    std::uint32_t category;
    std::int64_t surfaces;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < audit.landblocks.size(); ++i)
    for (const CategoryCount& c : tallies.categories[i]) rows.push_back({audit.landblocks[i].key, c.category, c.surfaces});
  const auto statement_for = [&](std::size_t count) {
    std::string sql = "INSERT INTO landblock_category VALUES ";
    for (std::size_t r = 0; r < count; ++r) sql += r == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
    return db.prepare(sql);
  };
  auto full = statement_for(kRowsPerStatement);
  if (!full) return std::unexpected(full.error());
  std::array<char, 8> hex[kRowsPerStatement];
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(std::string("interrupted"));
    const std::size_t count = std::min(kRowsPerStatement, rows.size() - first);
    std::optional<worlddb::sqlite::Statement> rest;
    if (count < kRowsPerStatement) {
      auto st = statement_for(count);
      if (!st) return std::unexpected(st.error());
      rest.emplace(std::move(*st));
    }
    worlddb::sqlite::Statement& st = rest ? *rest : *full;
    for (std::size_t r = 0; r < count; ++r) {
      const Row& row = rows[first + r];
      const int at = static_cast<int>(4 * r);
      fmt::format_to_n(hex[r].data(), hex[r].size(), "0x{:04X}", row.key);
      st.bind(at + 1, std::int64_t{row.key});
      st.bind_static(at + 2, std::string_view(hex[r].data(), 6));
      st.bind_static(at + 3, tallies.category_names[row.category]);
      st.bind(at + 4, row.surfaces);
    }
    if (auto r = st.run(); !r) return r;
  }
  return {};
}

[[nodiscard]] worlddb::sqlite::Result insert_users(worlddb::sqlite::Database& db, const Discovered& found,
                                     const UserLists& lists, const std::atomic<bool>& stop,
                                     const Between& between) {
  {
    auto kinds = db.prepare("INSERT INTO user_kind VALUES (?1, ?2)");
    if (!kinds) return std::unexpected(kinds.error());
    for (std::size_t k = 0; k < worlddb::kUserKinds; ++k) {
      kinds->bind(1, static_cast<std::int64_t>(k));
      kinds->bind_static(2, std::string_view(kUserKindNames[k]));
      if (auto r = kinds->run(); !r) return r;
    }
  }
  {
    BatchInsert<1 + worlddb::kUserKinds> counts(db, "surface_users");
    for (std::size_t index = 0; index < found.surface_ids.size(); ++index) {
      std::array<std::int64_t, 1 + worlddb::kUserKinds> row{std::int64_t{found.surface_ids[index]}};
      for (std::size_t k = 0; k < worlddb::kUserKinds; ++k)
        row[1 + k] = std::int64_t{lists.users_of(index, static_cast<worlddb::UserKind>(k))};
      if (auto r = counts.add(row); !r) return r;
    }
    if (auto r = counts.finish(); !r) return r;
  }
  // Which row stands for each landblock-surface pair: the landblock's own row where it has
  // one for the surface, else the lowest cell's. A landblock's cells are one run of the cell
  // rows in user order (their ids begin with its key); `claimed[s]` holds the key + 1 of the
  // landblock whose pair with s has its row already (its own row's surfaces are claimed as its
  // run begins).
  std::vector<std::int32_t> own_row(0x10000, -1);
  for (std::size_t i = 0; i < lists.of_user.size(); ++i)
    if (lists.of_user[i].kind == worlddb::UserKind::Landblock) own_row[lists.of_user[i].user] = static_cast<std::int32_t>(i);
  std::vector<std::uint32_t> claimed(found.surface_ids.size(), 0);
  std::uint32_t landblock = 0x10000;  // the landblock of the cells being written
  const std::span<const std::uint32_t> ids = found.surface_ids;
  BatchInsert<4> pairs(db, "user_uses", &between);
  for (std::size_t i = 0; i < lists.of_user.size(); ++i) {
    if (i % 65536 == 0 && stop.load(std::memory_order_relaxed))
      return std::unexpected(std::string("interrupted"));
    const UserLists::OfUser& u = lists.of_user[i];
    if (u.kind == worlddb::UserKind::Cell && u.user >> 16 != landblock) {
      landblock = u.user >> 16;
      if (const std::int32_t own = own_row[landblock]; own >= 0)
        for (const std::uint32_t s : lists.of_user[static_cast<std::size_t>(own)].surfaces) claimed[s] = landblock + 1;
    }
    for (const std::uint32_t s : u.surfaces) {
      std::int64_t stands_for_pair = 0;
      if (u.kind == worlddb::UserKind::Landblock) {
        stands_for_pair = 1;
      } else if (u.kind == worlddb::UserKind::Cell && claimed[s] != landblock + 1) {
        stands_for_pair = 1;
        claimed[s] = landblock + 1;
      }
      if (auto r = pairs.add({std::int64_t{u.user}, static_cast<std::int64_t>(u.kind), std::int64_t{ids[s]},
                              stands_for_pair});
          !r)
        return r;
    }
  }
  if (auto r = pairs.finish(); !r) return r;
  // The surface order as an index, so that one b-tree serves both orders of every view and
  // join; covering, so that a surface's users and landblocks are read from it alone.
  return db.exec("CREATE INDEX user_uses_by_surface ON user_uses(surface, kind, user, landblock_pair);");
}

// The thumbnails of surfaces `from` onwards for as long as `outcome` has them decoded, each
// released from memory once inserted (at world size they are hundreds of megabytes). Returns
// where it stopped.
// where it stopped, and adds the bytes inserted to `bytes`.
template <class Outcome>
[[nodiscard]] std::expected<std::size_t, std::string> insert_thumbnails(worlddb::sqlite::Statement& thumb,
                                                          worlddb::sqlite::Statement& preview,
                                                          std::size_t from, std::size_t count,
                                                          const Outcome& outcome, std::size_t& bytes) {
  for (; from < count; ++from) {
    SurfaceOutcome* s = outcome(from);
    if (s == nullptr) break;
    if (s->result && !s->thumbnail_png.empty()) {
      thumb.bind(1, std::int64_t{s->id});
      thumb.bind_blob_static(2, s->thumbnail_png);
      if (auto r = thumb.run(); !r) return std::unexpected(r.error());
      bytes += s->thumbnail_png.size();
    }
    if (s->result && !s->preview_jpeg.empty()) {
      preview.bind(1, std::int64_t{s->id});
      preview.bind_blob_static(2, s->preview_jpeg);
      if (auto r = preview.run(); !r) return std::unexpected(r.error());
      bytes += s->preview_jpeg.size();
    }
    std::vector<std::uint8_t>().swap(s->thumbnail_png);
    std::vector<std::uint8_t>().swap(s->preview_jpeg);
  }
  return from;
}

[[nodiscard]] worlddb::sqlite::Result insert_problems(worlddb::sqlite::Database& db, const Discovered& found) {
  auto problem = db.prepare("INSERT INTO problem VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!problem) return std::unexpected(problem.error());
  for (const LandblockAudit& l : found.landblocks) {
    for (const auto& [record, reason] : l.problems) {
      problem->bind(1, std::int64_t{l.key});
      problem->bind(2, std::int64_t{record});
      problem->bind(3, fmt::format("0x{:08X}", record));
      problem->bind(4, reason);
      const auto asker = l.asked_by.find(record);
      problem->bind(5, asker == l.asked_by.end() ? std::string_view("") : std::string_view(asker->second));
      if (auto r = problem->run(); !r) return r;
    }
  }
  return {};
}

[[nodiscard]] worlddb::sqlite::Result insert_similar(worlddb::sqlite::Database& db, const WorldAudit& audit,
                                       const std::atomic<bool>& stop) {
  auto st = db.prepare("INSERT INTO similar VALUES (?1, ?2, ?3, ?4)");
  if (!st) return std::unexpected(st.error());
  for (const SurfaceOutcome& s : audit.surfaces) {
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(std::string("interrupted"));
    for (std::size_t rank = 0; rank < s.similar.size(); ++rank) {
      st->bind(1, std::int64_t{s.id});
      st->bind(2, std::int64_t{audit.surfaces[s.similar[rank].index].id});
      st->bind(3, static_cast<std::int64_t>(rank + 1));
      st->bind(4, s.similar[rank].distance);
      if (auto r = st->run(); !r) return r;
    }
  }
  return {};
}

// One row per distinct surface: the audit's answer and statistics, or the failure; its chain
// of records either way. Counts the decoded and failed ones into `decoded` and `failed`.
[[nodiscard]] worlddb::sqlite::Result insert_surfaces(worlddb::sqlite::Database& db, const WorldAudit& audit,
                                                      std::int64_t& decoded, std::int64_t& failed,
                                                      const std::atomic<bool>& stop) {
  auto st = db.prepare(
      "INSERT INTO surface (id, did, category, rule_category, rule, corrected, note, "
      "surface_type, mean_r, mean_g, mean_b, std_r, std_g, std_b, luminance, variance, "
      "dominant_hue, saturation, width, height, solid, fingerprint, texture_list, texture, "
      "palette, format, texture_width, texture_height, texture_bytes, failed_step, "
      "failed_record, failure, landblocks, doubt, suggested_category, suggestion_confidence, "
      "suggested_from) VALUES (:id, :did, :category, :rule_category, :rule, :corrected, :note, "
      ":surface_type, :mean_r, :mean_g, :mean_b, :std_r, :std_g, :std_b, :luminance, :variance, "
      ":dominant_hue, :saturation, :width, :height, :solid, :fingerprint, :texture_list, "
      ":texture, :palette, :format, :texture_width, :texture_height, :texture_bytes, "
      ":failed_step, :failed_record, :failure, :landblocks, :doubt, :suggested_category, "
      ":suggestion_confidence, :suggested_from)");
  if (!st) return std::unexpected(st.error());
  const int parameters = st->parameter_count();
  for (const SurfaceOutcome& s : audit.surfaces) {
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(std::string("interrupted"));
    for (int i = 1; i <= parameters; ++i) st->bind_null(i);
    st->bind(":id", std::int64_t{s.id});
    st->bind(":did", fmt::format("0x{:08X}", s.id));
    const tools::SurfaceChain* chain = &s.chain;
    if (s.result) {
      const tools::SurfaceAudit& a = *s.result;
      ++decoded;
      st->bind(":category", s.corrected_category ? std::string_view(*s.corrected_category)
                                                 : std::string_view(a.category));
      st->bind(":rule_category", std::string_view(a.category));
      st->bind(":rule", std::int64_t{s.rule});
      st->bind(":corrected", std::int64_t{s.corrected_category ? 1 : 0});
      if (s.corrected_category) st->bind(":note", std::string_view(s.note));
      st->bind(":surface_type", std::int64_t{a.surface_type});
      const std::pair<const char*, float> stats[] = {
          {":mean_r", a.mean_rgb[0]}, {":mean_g", a.mean_rgb[1]},     {":mean_b", a.mean_rgb[2]},
          {":std_r", a.std_dev[0]},   {":std_g", a.std_dev[1]},       {":std_b", a.std_dev[2]},
          {":luminance", a.luminance}, {":variance", a.variance},    {":dominant_hue", a.dominant_hue},
          {":saturation", a.saturation}};
      for (const auto& [name, value] : stats) st->bind(name, static_cast<double>(value));
      st->bind(":width", std::int64_t{a.width});
      st->bind(":height", std::int64_t{a.height});
      st->bind(":solid", std::int64_t{a.solid ? 1 : 0});
      st->bind_static(":fingerprint", s.fingerprint);
      st->bind(":doubt", s.doubt);
      if (s.suggestion) {
        st->bind(":suggested_category", std::string_view(s.suggestion->category));
        st->bind(":suggestion_confidence", s.suggestion->confidence);
        st->bind(":suggested_from", fmt::format("[{}]", fmt::join(s.suggestion->from, ",")));
      }
    } else {
      const tools::SurfaceFailure& f = s.result.error();
      ++failed;
      chain = &f.chain;
      if (f.surface_type) st->bind(":surface_type", std::int64_t{*f.surface_type});
      st->bind(":failed_step", std::string_view(tools::audit_step_name(f.step)));
      st->bind(":failed_record", fmt::format("0x{:08X}", f.record_id));
      st->bind(":failure", std::string_view(f.reason));
    }
    const auto id_or_null = [&](const char* name, const std::optional<std::uint32_t>& v) {
      if (v) st->bind(name, std::int64_t{*v});
    };
    id_or_null(":texture_list", chain->texture_list);
    id_or_null(":texture", chain->texture);
    id_or_null(":palette", chain->palette);
    if (chain->format) st->bind(":format", std::string_view(*chain->format));
    id_or_null(":texture_width", chain->texture_width);
    id_or_null(":texture_height", chain->texture_height);
    id_or_null(":texture_bytes", chain->texture_bytes);
    st->bind(":landblocks", std::int64_t{s.landblocks});
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

[[nodiscard]] worlddb::sqlite::Result insert_landblocks(worlddb::sqlite::Database& db, const WorldAudit& audit,
                                                        const LandblockTallies& tallies,
                                                        const std::atomic<bool>& stop) {
  auto lb = db.prepare(
      "INSERT INTO landblock (key, hex, has_info, cell_files, cells, surfaces, decoded, failed, "
      "problems, pixels) VALUES (:key, :hex, :has_info, :cell_files, :cells, :surfaces, :decoded, "
      ":failed, :problems, :pixels)");
  if (!lb) return std::unexpected(lb.error());
  for (std::size_t index = 0; index < audit.landblocks.size(); ++index) {
    const LandblockAudit& l = audit.landblocks[index];
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(std::string("interrupted"));
    const std::int64_t lb_failed = tallies.failed[index];
    const std::string hex = fmt::format("0x{:04X}", l.key);
    lb->bind(":key", std::int64_t{l.key});
    lb->bind_static(":hex", hex);
    lb->bind(":has_info", std::int64_t{l.has_info ? 1 : 0});
    lb->bind(":cell_files", std::int64_t{l.cell_files});
    lb->bind(":cells", std::int64_t{l.cells});
    lb->bind(":surfaces", static_cast<std::int64_t>(l.surfaces.size()));
    lb->bind(":decoded", static_cast<std::int64_t>(l.surfaces.size()) - lb_failed);
    lb->bind(":failed", lb_failed);
    lb->bind(":problems", static_cast<std::int64_t>(l.problems.size()));
    lb->bind(":pixels", tallies.pixels[index]);
    if (auto r = lb->run(); !r) return r;
  }
  return {};
}

[[nodiscard]] worlddb::sqlite::Result insert_unreached(worlddb::sqlite::Database& db, const WorldAudit& audit) {
  auto u = db.prepare("INSERT INTO unreached_surface (id, did) VALUES (:id, :did)");
  if (!u) return std::unexpected(u.error());
  for (const std::uint32_t id : audit.unreached) {
    u->bind(":id", std::int64_t{id});
    u->bind(":did", fmt::format("0x{:08X}", id));
    if (auto r = u->run(); !r) return r;
  }
  return {};
}

[[nodiscard]] worlddb::sqlite::Result insert_corrections(worlddb::sqlite::Database& db, const WorldAudit& audit) {
  auto c = db.prepare(
      "INSERT INTO correction (surface, did, category, note, fingerprint, surface_type, state, why) "
      "VALUES (:surface, :did, :category, :note, :fingerprint, :surface_type, :state, :why)");
  if (!c) return std::unexpected(c.error());
  for (const CorrectionOutcome& o : audit.corrections) {
    c->bind(":surface", std::int64_t{o.correction.id});
    c->bind(":did", std::string_view(o.correction.did));
    c->bind(":category", std::string_view(o.correction.category));
    c->bind(":note", std::string_view(o.correction.note));
    c->bind(":fingerprint", o.correction.fingerprint);
    if (o.correction.surface_type) {
      c->bind(":surface_type", std::int64_t{*o.correction.surface_type});
    } else {
      c->bind_null(":surface_type");
    }
    c->bind(":state", std::string_view(correction_state_name(o.state)));
    if (o.why.empty()) {
      c->bind_null(":why");
    } else {
      c->bind(":why", std::string_view(o.why));
    }
    if (auto r = c->run(); !r) return r;
  }
  return {};
}

[[nodiscard]] worlddb::sqlite::Result insert_run(worlddb::sqlite::Database& db, const RunInfo& run,
                                                 const WorldAudit& audit, std::int64_t decoded, std::int64_t failed) {
  auto st = db.prepare(
      "INSERT INTO run (tool, version, started_at, finished_at, portal_dat, portal_bytes, "
      "portal_files, cell_dat, cell_bytes, cell_files, landblocks_option, landblocks, surfaces, "
      "decoded, failed, schema_version, tile) VALUES (:tool, :version, :started_at, "
      ":finished_at, :portal_dat, :portal_bytes, :portal_files, :cell_dat, :cell_bytes, "
      ":cell_files, :landblocks_option, :landblocks, :surfaces, :decoded, :failed, "
      ":schema_version, :tile)");
  if (!st) return std::unexpected(st.error());
  st->bind(":tool", std::string_view("quorvane-world"));
  st->bind(":version", std::string_view(run.version));
  st->bind(":started_at", std::string_view(run.started_at));
  st->bind(":finished_at", std::string_view(run.finished_at));
  st->bind(":portal_dat", std::string_view(run.portal_dat));
  st->bind(":portal_bytes", static_cast<std::int64_t>(run.portal_bytes));
  st->bind(":portal_files", static_cast<std::int64_t>(run.portal_files));
  st->bind(":cell_dat", std::string_view(run.cell_dat));
  st->bind(":cell_bytes", static_cast<std::int64_t>(run.cell_bytes));
  st->bind(":cell_files", static_cast<std::int64_t>(run.cell_files));
  st->bind(":landblocks_option", std::string_view(run.landblocks));
  st->bind(":landblocks", static_cast<std::int64_t>(audit.landblocks.size()));
  st->bind(":surfaces", static_cast<std::int64_t>(audit.surfaces.size()));
  st->bind(":decoded", decoded);
  st->bind(":failed", failed);
  st->bind(":schema_version", std::int64_t{worlddb::kSchemaVersion});
  st->bind(":tile", std::int64_t{run.tile});
  return st->run();
}

// Every row that needs the complete audit, table by table.
[[nodiscard]] worlddb::sqlite::Result insert_rows(worlddb::sqlite::Database& db, const RunInfo& run, WorldAudit& audit,
                                    const std::atomic<bool>& stop) {
  std::int64_t decoded = 0, failed = 0;
  if (auto r = insert_surfaces(db, audit, decoded, failed, stop); !r) return r;
  if (auto r = insert_similar(db, audit, stop); !r) return r;
  const LandblockTallies tallies = landblock_tallies(audit);
  if (auto r = insert_landblocks(db, audit, tallies, stop); !r) return r;
  if (auto r = insert_histograms(db, audit, tallies, stop); !r) return r;
  if (auto r = insert_unreached(db, audit); !r) return r;
  if (auto r = insert_corrections(db, audit); !r) return r;
  return insert_run(db, run, audit, decoded, failed);
}

}  // namespace

// The database in the making: its temporary file, the open connection with its one
// transaction.
struct WorldDatabaseBuilder::State {
  std::filesystem::path target;
  std::filesystem::path file;  // the staged file being written
  worlddb::sqlite::Database db;
  int fd = -1;  // the file again, for its write-back
  std::optional<worlddb::sqlite::Statement> thumbnail;  // the thumbnail insert, prepared once
  std::size_t thumbnails = 0;  // surfaces whose thumbnail is inserted (a prefix)
  std::size_t unsynced = 0;    // thumbnail bytes inserted since the last write-back began
  std::optional<worlddb::sqlite::Statement> preview;  // the larger view's insert, likewise

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Starts writing what the file holds so far to the disk, without waiting: the sync before it
  // is put in place then has little left to wait for (at world size, the file is hundreds of
  // megabytes). A file system that cannot do it leaves it all to that sync.
  [[nodiscard]] std::expected<void, tools::Failure> start_write_back() {
    unsynced = 0;
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return {};
    if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE) return {};
    return std::unexpected(
        db_failure(target, fmt::format("write back {}: {}", dat::display_path(file), std::strerror(errno))));
  }

  // Inserts the thumbnails of the surfaces `decoded` has from the first one not yet in.
  template <class Outcome>
  [[nodiscard]] std::expected<void, tools::Failure> insert_thumbnails_from(std::size_t count, const Outcome& decoded) {
    if (!thumbnail) {
      auto st = db.prepare("INSERT INTO thumbnail VALUES (?1, ?2)");
      if (!st) return std::unexpected(db_failure(target, st.error()));
      thumbnail.emplace(std::move(*st));
      auto pv = db.prepare("INSERT INTO preview VALUES (?1, ?2)");
      if (!pv) return std::unexpected(db_failure(target, pv.error()));
      preview.emplace(std::move(*pv));
    }
    auto inserted = insert_thumbnails(*thumbnail, *preview, thumbnails, count, decoded, unsynced);
    if (!inserted) return std::unexpected(db_failure(target, inserted.error()));
    thumbnails = *inserted;
    if (unsynced >= kWriteBackEvery) return start_write_back();
    return {};
  }

  static constexpr std::size_t kWriteBackEvery = std::size_t{32} << 20;
};

WorldDatabaseBuilder::WorldDatabaseBuilder(std::unique_ptr<State> state) : state_(std::move(state)) {}
WorldDatabaseBuilder::WorldDatabaseBuilder(WorldDatabaseBuilder&&) noexcept = default;
WorldDatabaseBuilder::~WorldDatabaseBuilder() = default;

[[nodiscard]] std::expected<WorldDatabaseBuilder, tools::Failure> WorldDatabaseBuilder::begin(
    const std::filesystem::path& file, const std::filesystem::path& target) {
  auto db = worlddb::sqlite::Database::create(file);
  if (!db) return std::unexpected(db_failure(target, db.error()));
  // The file is private until it is put in place: no journal, no syncs in between; it is
  // synced once, whole, before it replaces the previous one. Pages of 8 KiB: a thumbnail (about
  // 9 KB of PNG on large textures) took a 16 KiB leaf of its own, where now it fills an
  // overflow page and shares a leaf with others (a third fewer bytes for the thumbnails).
  // Sorts spill to temporary files (unlinked as they are opened): SQLite's in-memory ones are
  // read back by walking their chunks, which made a sort of millions of rows three times
  // slower and held its whole size in memory.
  const std::string setup = fmt::format(
      "PRAGMA page_size = 8192; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
      "PRAGMA locking_mode = EXCLUSIVE; PRAGMA temp_store = FILE; "
      "PRAGMA cache_size = -16384; PRAGMA application_id = {}; PRAGMA user_version = {}; "
      "BEGIN;",
      worlddb::kApplicationId, worlddb::kSchemaVersion);
  if (auto r = db->exec(setup); !r) return std::unexpected(db_failure(target, r.error()));
  if (auto r = db->exec(kWorldSchema); !r) return std::unexpected(db_failure(target, r.error()));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        db_failure(target, fmt::format("open {}: {}", dat::display_path(file), std::strerror(errno))));
  }
  return WorldDatabaseBuilder(std::unique_ptr<State>(
      new State{target, file, std::move(*db), fd, std::nullopt, 0, 0, std::nullopt}));
}

[[nodiscard]] std::expected<void, tools::Failure> WorldDatabaseBuilder::write_discovered(
    const Discovered& found, const std::atomic<bool>& stop) {
  State& s = *state_;
  // Building an index of millions of pairs is one statement of seconds: a stop ends it early.
  s.db.stop_when(&stop);
  // The thumbnails decoded so far, between the statements of the long table.
  std::optional<tools::Failure> thumbnails_failed;
  const Between between = [&]() -> worlddb::sqlite::Result {
    auto r = write_decoded(found);
    if (r) return {};
    thumbnails_failed = std::move(r.error());
    return std::unexpected(std::string("thumbnails"));
  };
  if (auto r = insert_problems(s.db, found); !r) return std::unexpected(db_failure(s.target, r.error()));
  const UserLists users = user_lists(found);
  if (auto r = insert_users(s.db, found, users, stop, between); !r)
    return std::unexpected(thumbnails_failed ? std::move(*thumbnails_failed) : db_failure(s.target, r.error()));
  if (auto r = s.start_write_back(); !r) return r;
  return write_decoded(found);
}

[[nodiscard]] std::expected<void, tools::Failure> WorldDatabaseBuilder::write_decoded(const Discovered& found) {
  return state_->insert_thumbnails_from(found.surface_ids.size(), found.decoded);
}

[[nodiscard]] std::expected<void, tools::Failure> WorldDatabaseBuilder::finish(const RunInfo& run, WorldAudit& audit,
                                                                 const std::atomic<bool>& stop) {
  State& s = *state_;
  // The last surfaces' thumbnails, decoded after the calling thread's last turn.
  if (auto r = s.insert_thumbnails_from(audit.surfaces.size(),
                                        [&](std::size_t i) { return &audit.surfaces[i]; });
      !r) {
    return std::unexpected(r.error());
  }
  s.thumbnail.reset();
  s.preview.reset();
  if (auto r = insert_rows(s.db, run, audit, stop); !r)
    return std::unexpected(db_failure(s.target, r.error()));
  if (auto r = s.db.exec(kWorldIndexes); !r) return std::unexpected(db_failure(s.target, r.error()));
  if (auto r = s.db.exec("COMMIT;"); !r) return std::unexpected(db_failure(s.target, r.error()));
  if (auto r = s.db.close(); !r) return std::unexpected(db_failure(s.target, r.error()));
  if (stop.load()) return std::unexpected(db_failure(s.target, "interrupted"));
  // Its write-back begun now; the sync before it is put in place waits for the rest.
  return s.start_write_back();
}

}  // namespace world
