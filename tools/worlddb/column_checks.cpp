/*
 * Checks, before any row is loaded, that a world database's tables hold values of the types and
 * ranges the loader expects. `tables()` lists, for the given schema version, each table the loader
 * reads, with one SQL condition and one worded rule per column. `check_columns` then takes each
 * table in turn. It refuses a name that is missing or is not a table. Otherwise it runs one query
 * that finds the first row breaking any column's condition, and names that row and that column.
 */
#include "worlddb/column_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "dat/file_type/dxt.hpp"  // dat::kMaxDecodedPixels
#include "dat/surface_classify.hpp"
#include "worlddb/world_db.hpp"  // kMaxSurfaces

namespace worlddb {

namespace {

// One column: the SQL condition its value must meet (on `c`, the column), and what it says.
struct Column {
  const char* name;
  // SQL that is true for an allowed value, with '@' wherever the column goes; on() puts the name
  // in. A condition written without '@' names its own columns.
  std::string condition;
  // The words after "column NAME is not" in a refusal, so they must describe the condition.
  std::string rule;
};

// Copies the condition character by character, replacing each '@' with the column name in double
// quotes, which is an SQL identifier: on("tile", "@ BETWEEN 1 AND 1024") gives "\"tile\" BETWEEN 1
// AND 1024".
std::string on(const char* column, const std::string& condition) {
  std::string out;
  for (std::size_t i = 0; i < condition.size(); ++i) {
    if (condition[i] == '@') {
      out += fmt::format("\"{}\"", column);
    } else {
      out += condition[i];
    }
  }
  return out;
}

// integer("tile", 1, 1024) gives the condition "(typeof(@) = 'integer' AND @ BETWEEN 1 AND 1024)"
// and the rule "an integer from 1 to 1024". With `nullable` set, "@ IS NULL OR " is put in front
// and " or NULL" after. The typeof test refuses text or real values that would still compare
// inside the range.
Column integer(const char* name, std::int64_t lo, std::int64_t hi, bool nullable = false) {
  return {name,
          fmt::format("{}(typeof(@) = 'integer' AND @ BETWEEN {} AND {})", nullable ? "@ IS NULL OR " : "", lo, hi),
          fmt::format("an integer from {} to {}{}", lo, hi, nullable ? " or NULL" : "")};
}
// Only the storage type is checked, so any text, including an empty one, passes.
Column text(const char* name, bool nullable = false) {
  return {name, fmt::format("{}typeof(@) = 'text'", nullable ? "@ IS NULL OR " : ""),
          nullable ? "text or NULL" : "text"};
}
// A number may be stored as a real or an integer, and NULL is always allowed; there is no range.
Column real(const char* name) {
  return {name, "@ IS NULL OR typeof(@) IN ('real', 'integer')", "a number or NULL"};
}
// Builds the IN list from every category value from 0 through Generic, named by category_name, so
// the list follows the enum and its names.
Column category(const char* name, bool nullable) {
  std::string names;
  for (int c = 0; c <= static_cast<int>(dat::MaterialCategory::Generic); ++c)
    names += fmt::format("{}'{}'", c == 0 ? "" : ", ", dat::category_name(static_cast<dat::MaterialCategory>(c)));
  return {name, fmt::format("{}(typeof(@) = 'text' AND @ IN ({}))", nullable ? "@ IS NULL OR " : "", names),
          fmt::format("one of the thirteen categories{}", nullable ? " or NULL" : "")};
}

// The largest unsigned 32-bit value, the bound of ids and counts.
constexpr std::int64_t kU32 = 0xFFFFFFFF;
// The decoder's pixel limit, the bound of a width or height alone and, through the extra width
// rule, of their product.
constexpr auto kPixels = static_cast<std::int64_t>(dat::kMaxDecodedPixels);

// One table, the columns the loader reads from it, and the column whose quoted value names a
// failing row.
struct Table {
  const char* name;
  const char* key;  // what names a row in a refusal
  std::vector<Column> columns;
  // An optional table that does not exist is skipped; any other missing table is refused.
  bool optional = false;  // a database written before it has none
};

// Version 2 gets the base list. Any other version loses the JSON list columns, gains the surface's
// review aid columns, and gains the optional table similar.
std::vector<Table> tables(std::int64_t version) {
  std::vector<Table> out = {
      {"run", "rowid",
       {text("tool"), text("version"), integer("schema_version", 0, kU32), text("started_at"), text("finished_at"),
        text("portal_dat"), integer("portal_bytes", 0, INT64_MAX), integer("portal_files", 0, kU32), text("cell_dat"),
        integer("cell_bytes", 0, INT64_MAX), integer("cell_files", 0, kU32), text("landblocks_option"),
        integer("landblocks", 0, 65536), integer("surfaces", 0, kU32), integer("decoded", 0, kU32),
        integer("failed", 0, kU32), integer("tile", 1, 1024)}},
      {"surface", "id",
       {integer("id", 0, kU32), text("did"), category("category", true), integer("surface_type", 0, kU32, true),
        real("mean_r"), real("mean_g"), real("mean_b"), real("std_r"), real("std_g"), real("std_b"),
        real("luminance"), real("variance"), real("dominant_hue"), real("saturation"),
        integer("width", 1, kPixels, true), integer("height", 1, kPixels, true),
        {"width", fmt::format("width IS NULL OR height IS NULL OR width * height <= {}", kPixels),
         fmt::format("with the height, at most {} pixels", kPixels)},
        integer("solid", 0, 1, true), text("fingerprint", true), text("failed_step", true),
        text("failed_record", true), text("failure", true), integer("landblocks", 0, 65536), text("landblock_keys"),
        category("rule_category", true), integer("rule", 1, 12, true), integer("corrected", 0, 1, true),
        text("note", true), integer("texture_list", 0, kU32, true), integer("texture", 0, kU32, true),
        integer("palette", 0, kU32, true), text("format", true), integer("texture_width", 0, kU32, true),
        integer("texture_height", 0, kU32, true), integer("texture_bytes", 0, kU32, true)}},
      {"landblock", "key",
       {integer("key", 0, 0xFFFF), text("hex"), integer("has_info", 0, 1), integer("cell_files", 0, kU32),
        integer("cells", 0, kU32), integer("surfaces", 0, kMaxSurfaces), integer("decoded", 0, kU32),
        integer("failed", 0, kU32), text("surface_ids")}},
      {"problem", "landblock",
       {integer("landblock", 0, 0xFFFF), integer("record", 0, kU32), text("reason"), text("asked_by")}},
      {"surface_users", "surface",
       {integer("surface", 0, kU32), integer("meshes", 0, kU32), integer("setups", 0, kU32),
        integer("cells", 0, kU32), integer("landblocks", 0, kU32), text("first_meshes"), text("first_setups"),
        text("first_cells"), text("first_landblocks")}},
      {"correction", "surface",
       {integer("surface", 0, kU32), text("did"), category("category", false), text("note"),
        text("fingerprint", true), integer("surface_type", 0, kU32, true), text("state"), text("why", true)}},
      {"thumbnail", "surface",
       {integer("surface", 0, kU32), {"png", "typeof(png) = 'blob'", "a blob"}}},
  };
  // Version 2 stops here with its list columns still in place.
  if (version == 2) return out;
  // Version 3: the lists are tables of their own; the review aids are the surface's.
  const auto drop = [&](const char* table, std::initializer_list<std::string_view> names) {
    for (Table& t : out) {
      if (std::string_view(t.name) != table) continue;
      // Removes the named columns from the named table only; the other tables keep theirs.
      std::erase_if(t.columns, [&](const Column& c) {
        return std::find(names.begin(), names.end(), std::string_view(c.name)) != names.end();
      });
    }
  };
  drop("surface", {"landblock_keys"});
  drop("landblock", {"surface_ids"});
  drop("surface_users", {"first_meshes", "first_setups", "first_cells", "first_landblocks"});
  for (Table& t : out) {
    if (std::string_view(t.name) != "surface") continue;
    // Unlike real(), these conditions accept only real storage, so a doubt stored as the integer 0
    // or 1 is refused.
    t.columns.push_back({"doubt", "doubt IS NULL OR (typeof(doubt) = 'real' AND doubt BETWEEN 0 AND 1)",
                         "a number from 0 to 1 or NULL"});
    t.columns.push_back(category("suggested_category", true));
    t.columns.push_back({"suggestion_confidence",
                         "suggestion_confidence IS NULL OR (typeof(suggestion_confidence) = 'real' AND "
                         "suggestion_confidence BETWEEN 0 AND 1)",
                         "a number from 0 to 1 or NULL"});
    t.columns.push_back(text("suggested_from", true));
  }
  // Marked optional, so a database without the table similar passes.
  out.push_back({"similar", "surface",
                 {integer("surface", 0, kU32), integer("neighbour", 0, kU32), integer("rank", 1, kU32), real("distance")},
                 true});
  return out;
}

}  // namespace

// Stops at the first table that fails and returns its causes: a place, such as "table landblock,
// key 70000", then what is wrong.
[[nodiscard]] std::expected<void, std::vector<std::string>> check_columns(sqlite::Database& db, std::int64_t version) {
  for (const Table& t : tables(version)) {
    // A view (or anything else) standing in for a table is refused before it is read.
    auto kind = db.prepare("SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE");
    if (!kind) return std::unexpected(std::vector<std::string>{kind.error()});
    kind->bind(1, std::string_view(t.name));
    auto row = kind->step();
    if (!row) return std::unexpected(std::vector<std::string>{row.error()});
    // No schema entry under the name: an optional table is skipped, any other is refused.
    if (!*row) {
      if (t.optional) continue;
      return std::unexpected(std::vector<std::string>{fmt::format("no table {}", t.name)});
    }
    if (const std::string type = kind->text(0); type != "table")
      return std::unexpected(std::vector<std::string>{fmt::format("{} is a {}, not a table", t.name, type)});

    // The first row with a column that breaks its rule, and which column: one pass. A column
    // the table lacks is not checked here: reading it fails, naming it (the review aids are
    // optional: a database may have been written before them).
    std::vector<std::string> present;
    {
      // The columns the table really has. Absent ones are left to the loader's own read, whose
      // query then fails and names the column.
      auto cols = db.prepare(fmt::format("SELECT name FROM pragma_table_info('{}')", t.name));
      if (!cols) return std::unexpected(std::vector<std::string>{cols.error()});
      for (;;) {
        auto more = cols->step();
        if (!more) return std::unexpected(std::vector<std::string>{more.error()});
        if (!*more) break;
        present.push_back(cols->text(0));
      }
    }
    // One CASE expression yields the index of the first listed column whose condition fails, or
    // NULL when every column passes.
    std::string which = "CASE";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (std::find(present.begin(), present.end(), t.columns[i].name) == present.end()) continue;
      which += fmt::format(" WHEN NOT ({}) THEN {}", on(t.columns[i].name, t.columns[i].condition), i);
    }
    // None of the listed columns exists, so there is nothing to test.
    if (which == "CASE") continue;
    which += " END";
    // The alias `bad` is used in WHERE, and LIMIT 1 stops at the first failing row. quote() turns
    // the key into an SQL literal, so text keys show in quotes and NULL shows as NULL.
    auto bad = db.prepare(fmt::format("SELECT quote({}), {} AS bad FROM \"{}\" WHERE bad IS NOT NULL LIMIT 1", t.key,
                                      which, t.name));
    if (!bad) return std::unexpected(std::vector<std::string>{fmt::format("table {}", t.name), bad.error()});
    auto found = bad->step();
    if (!found) return std::unexpected(std::vector<std::string>{fmt::format("table {}", t.name), found.error()});
    if (!*found) continue;
    // Column 1 is the CASE index. For example, a landblock row whose key is 70000 fails the first
    // condition and yields 0, which maps back to the column key and its rule "an integer from 0 to
    // 65535".
    const Column& c = t.columns[static_cast<std::size_t>(bad->int64(1))];
    return std::unexpected(std::vector<std::string>{
        fmt::format("table {}, {} {}", t.name, t.key, bad->text(0)),
        fmt::format("column {} is not {}", c.name, c.rule)});
  }
  return {};
}

}  // namespace worlddb
