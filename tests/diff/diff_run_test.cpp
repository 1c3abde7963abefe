// quorvane-diff on databases that quorvane-world wrote from worlds built by the writer library:
// every change a patch made is reported and nothing else; a database against itself and
// against one of another thread count is no change; the JSON's shape; the gate; bad input.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "tests/diff/diff_worlds.hpp"
#include "tests/support/checked_sqlite.hpp"
#include "run/safe_text.hpp"
#include "tests/support/temp_archive.hpp"
#include "tests/world/world_commands.hpp"
#include "tests/world/db_rows.hpp"

namespace {

using diff_test::audit_into;
using diff_test::run_diff;
using test_support::TempDir;

// The two versions of the small world audited once for the whole suite.
class DiffRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::filesystem::create_directories(dir_->path() / "v1");
    std::filesystem::create_directories(dir_->path() / "v2");
    TempDir& d = *dir_;
    const auto v1 = world_test::write_world(d, world_test::small_world());
    std::filesystem::rename(v1.portal, d.path() / "v1" / "portal.dat");
    std::filesystem::rename(v1.cell, d.path() / "v1" / "cell.dat");
    const auto v2 = world_test::write_world(d, diff_test::patched_small_world());
    std::filesystem::rename(v2.portal, d.path() / "v2" / "portal.dat");
    std::filesystem::rename(v2.cell, d.path() / "v2" / "cell.dat");
    audit_into({d.path() / "v1" / "portal.dat", d.path() / "v1" / "cell.dat"}, old_db());
    audit_into({d.path() / "v2" / "portal.dat", d.path() / "v2" / "cell.dat"}, new_db());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path old_db() { return dir_->path() / "old.db"; }
  static std::filesystem::path new_db() { return dir_->path() / "new.db"; }
  static const TempDir& dir() { return *dir_; }

 private:
  static TempDir* dir_;
};
TempDir* DiffRun::dir_ = nullptr;

std::string read_file(const std::filesystem::path& p) { return world_test::read_bytes(p); }

// "kind: entries" lines of the JSON, read back through SQLite's JSON functions so that the
// test does not parse JSON by hand.
std::map<std::string, std::set<std::string>> changes_of(const std::string& json) {
  std::map<std::string, std::set<std::string>> out;
  checked_sqlite::Db db(":memory:", SQLITE_OPEN_READWRITE);
  db.each_row(
      "SELECT 'surface.' || c.value, printf('0x%08X', json_extract(s.value, '$.id')) "
      "FROM json_each(?1, '$.surfaces') s, json_each(s.value, '$.changes') c "
      "UNION ALL SELECT 'landblock.' || c.value, printf('0x%04X', json_extract(l.value, '$.key')) "
      "FROM json_each(?1, '$.landblocks') l, json_each(l.value, '$.changes') c",
      {json}, [&](sqlite3_stmt* st) {
        out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].insert(
            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      });
  return out;
}

std::string json_value(const std::string& json, const std::string& path) {
  checked_sqlite::Db db(":memory:", SQLITE_OPEN_READWRITE);
  std::string out = "(none)";
  db.each_row("SELECT json_extract(?1, ?2)", {json, path}, [&](sqlite3_stmt* st) {
    if (sqlite3_column_text(st, 0)) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  });
  return out;
}

TEST_F(DiffRun, ReportsEveryChangeThePatchMadeAndNothingElse) {
  const auto json = dir().path() / "out" / "changes.json";
  const auto r = run_diff({old_db().string(), new_db().string(), "--json", json.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(json);
  const std::map<std::string, std::set<std::string>> expected = {
      {"surface.pixels", {"0x08000010"}},
      {"surface.surface_type", {"0x08000002"}},
      {"surface.category", {"0x08000002"}},
      {"surface.failed", {"0x08000012"}},
      {"surface.fixed", {"0x08000020"}},
      {"surface.reason", {"0x08000022"}},
      {"surface.removed", {"0x08000013"}},
      {"surface.added", {"0x08000030"}},
      // 0x0104 used 0x08000010 (a cell); the new 0x0300 uses 0x08000002.
      {"surface.usage", {"0x08000002", "0x08000010"}},
      {"landblock.added", {"0x0300"}},
      {"landblock.removed", {"0x0104"}},
      // 0x0101's cell lists 0x08000001 in place of 0x08000013.
      {"landblock.surfaces", {"0x0101"}},
      {"landblock.problems", {"0x0102"}},
  };
  EXPECT_EQ(changes_of(text), expected);
  // The counts agree with the entries.
  for (const auto& [kind, ids] : expected) {
    const auto dot = kind.find('.');
    EXPECT_EQ(json_value(text, fmt::format("$.counts.{}.{}", kind.substr(0, dot), kind.substr(dot + 1))),
              std::to_string(ids.size()))
        << kind;
  }
  // What each landblock change carries.
  EXPECT_EQ(json_value(text, "$.landblocks[0].hex"), "0x0101");
  EXPECT_EQ(json_value(text, "$.landblocks[0].gained"), "[]");  // 0x08000001 it used already
  EXPECT_EQ(json_value(text, "$.landblocks[0].lost"), fmt::format("[{}]", 0x08000013));
  EXPECT_EQ(json_value(text, "$.landblocks[1].new_problems"), fmt::format("[{}]", 0x01000098));
  EXPECT_EQ(json_value(text, "$.landblocks[1].gone_problems"), fmt::format("[{}]", 0x01000099));
  EXPECT_EQ(json_value(text, "$.landblocks[2].hex"), "0x0104");
  EXPECT_EQ(json_value(text, "$.landblocks[3].gained"),
            fmt::format("[{},{}]", 0x08000002, 0x08000030));

  // The summary names the runs, counts every kind and shows the entries.
  for (const std::string& line :
       {fmt::format("Old: {}\n", old_db().string()), fmt::format("New: {}\n", new_db().string()),
        std::string("  surface.failed              1\n"),
        std::string("  landblock.problems          1\n"),
        std::string("surface.category (1):\n  0x08000002  Water -> "),
        std::string("surface.failed (1):\n  0x08000012  "),
        std::string("landblock.removed (1):\n  0x0104  had 1 surface, 1 unreadable record\n"),
        fmt::format("Wrote JSON: {}\n", json.string())}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n---\n" << r.err;
  }
}

TEST_F(DiffRun, JsonShape) {
  const auto json = dir().path() / "shape.json";
  ASSERT_EQ(run_diff({old_db().string(), new_db().string(), "--json", json.string(), "--quiet"}).status, 0);
  const std::string text = read_file(json);
  // Top level, in this order.
  for (const char* key : {"{\n  \"written_by\": \"quorvane-diff\",\n  \"old\": {\n    \"tool\": \"quorvane-world\",",
                          "\n  \"new\": {",
                          "\n  \"counts\": {\n    \"surface\": {\n      \"added\": 1,",
                          "\n  \"surfaces\": [", "\n  \"landblocks\": ["}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(text.back(), '\n');
  // A surface entry: id, did, changes, then both rows (without thumbnails).
  EXPECT_EQ(json_value(text, "$.surfaces[0].did"), "0x08000002");
  EXPECT_EQ(json_value(text, "$.surfaces[0].id"), std::to_string(0x08000002));
  EXPECT_EQ(json_value(text, "$.surfaces[0].changes"), "[\"surface_type\",\"category\",\"usage\"]");
  EXPECT_EQ(json_value(text, "$.surfaces[0].old.category"), "Water");
  EXPECT_EQ(json_value(text, "$.surfaces[0].old.rule_category"), "Water");
  EXPECT_EQ(json_value(text, "$.surfaces[0].old.rule"), "2");
  EXPECT_EQ(json_value(text, "$.surfaces[0].old.corrected"), "0");  // false, as SQLite reads it
  EXPECT_EQ(json_value(text, "$.surfaces[0].old.texture"), "(none)");  // a solid colour
  EXPECT_EQ(json_value(text, "$.surfaces[0].old.surface_type"), "16");
  EXPECT_EQ(json_value(text, "$.surfaces[0].new.surface_type"), "0");
  EXPECT_EQ(json_value(text, "$.surfaces[0].new.landblock_keys"), "[257,768]");
  EXPECT_EQ(json_value(text, "$.surfaces[0].new.thumbnail"), "(none)");
  EXPECT_EQ(json_value(text, "$.surfaces[0].new.fingerprint").size(), 32u);
  // Added and removed surfaces have null on the missing side; ids ascend.
  std::string previous;
  for (int i = 0;; ++i) {
    const std::string did = json_value(text, fmt::format("$.surfaces[{}].did", i));
    if (did == "(none)") break;
    EXPECT_LT(previous, did);
    previous = did;
    if (did == "0x08000030") {
      EXPECT_EQ(json_value(text, fmt::format("$.surfaces[{}].old", i)), "(none)");
    }
    if (did == "0x08000013") {
      EXPECT_EQ(json_value(text, fmt::format("$.surfaces[{}].new", i)), "(none)");
    }
  }
  EXPECT_NE(text.find("\"old\": null"), std::string::npos);
  EXPECT_NE(text.find("\"new\": null"), std::string::npos);
}

TEST_F(DiffRun, TheSameWorldIsNoChange) {
  // The same file twice, and the same archives audited with one thread against two.
  const auto one = dir().path() / "threads1.db";
  const auto two = dir().path() / "threads2.db";
  audit_into({dir().path() / "v2" / "portal.dat", dir().path() / "v2" / "cell.dat"}, one, {"--threads", "1"});
  audit_into({dir().path() / "v2" / "portal.dat", dir().path() / "v2" / "cell.dat"}, two, {"--threads", "2"});
  // The review aids are not the world: other suggestions, doubts and similar surfaces are no
  // change.
  const auto aided = dir().path() / "aided.db";
  std::filesystem::copy_file(two, aided);
  {
    checked_sqlite::Db(aided.string(), SQLITE_OPEN_READWRITE)
        .exec("UPDATE surface SET doubt = 1 - doubt, suggestion_confidence = 0.5, "
              "suggested_from = '[1,2]', suggested_category = iif(category = 'Tile', 'Brick', "
              "'Tile') WHERE category IS NOT NULL; DELETE FROM similar WHERE rank > 1");
  }
  const std::pair<std::filesystem::path, std::filesystem::path> pairs[] = {
      {old_db(), old_db()}, {one, two}, {new_db(), one}, {one, aided}};
  for (const auto& [a, b] : pairs) {
    const auto json = dir().path() / "same.json";
    const auto r = run_diff({a.string(), b.string(), "--json", json.string(), "--fail-on", "any"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("No change.\n"), std::string::npos) << r.err;
    const std::string text = read_file(json);
    EXPECT_EQ(json_value(text, "$.surfaces"), "[]");
    EXPECT_EQ(json_value(text, "$.landblocks"), "[]");
  }
}

// Databases kept from earlier layouts still compare: version 2 (the pairs as JSON lists) and
// version 3 (the landblock–surface pairs as a table of their own beside the users' pairs).
// Against the same world in today's layout each is no change, and against the next version it
// gives the same changes as today's layout does.
TEST_F(DiffRun, KeptDatabasesOfEarlierVersionsStillCompare) {
  for (const int version : {2, 3}) {
    SCOPED_TRACE(version);
    const auto kept = dir().path() / fmt::format("kept-v{}.db", version);
    std::filesystem::copy_file(old_db(), kept, std::filesystem::copy_options::overwrite_existing);
    if (version == 2) world_test::rewrite_as_version_2(kept);
    else world_test::rewrite_as_version_3(kept);
    ASSERT_EQ(world_test::query(kept, "PRAGMA user_version"), (world_test::Rows{{std::to_string(version)}}));
    ASSERT_EQ(world_test::query(kept, "SELECT type FROM sqlite_schema WHERE name = 'landblock_uses'"),
              version == 2 ? world_test::Rows{} : world_test::Rows{{"table"}});
    const auto json = dir().path() / "kept.json";
    for (const auto& [a, b] : {std::pair{kept, old_db()}, std::pair{old_db(), kept}}) {
      const auto r = run_diff({a.string(), b.string(), "--json", json.string(), "--fail-on", "any"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("No change.\n"), std::string::npos) << r.err;
    }
    const auto today = dir().path() / "today.json";
    ASSERT_EQ(run_diff({old_db().string(), new_db().string(), "--json", today.string(), "--quiet"}).status, 0);
    ASSERT_EQ(run_diff({kept.string(), new_db().string(), "--json", json.string(), "--quiet"}).status, 0);
    const std::string expected = read_file(today), got = read_file(json);
    for (const char* part : {"$.counts", "$.surfaces", "$.landblocks"})
      EXPECT_EQ(json_value(got, part), json_value(expected, part)) << part;
    EXPECT_EQ(json_value(got, "$.old.schema_version"), std::to_string(version));
    EXPECT_EQ(json_value(got, "$.new.schema_version"), "4");
  }
}

// A landblock that holds nothing, as runs of earlier versions recorded a listed key over
// empty ground, is no landblock added or removed: a gate on those kinds does not trip.
TEST_F(DiffRun, ALandblockHoldingNothingIsNoChange) {
  const auto with_empty = dir().path() / "with-empty.db";
  std::filesystem::copy_file(old_db(), with_empty, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(with_empty.c_str(), &db), SQLITE_OK);
  const int inserted = sqlite3_exec(
      db,
      "INSERT INTO landblock (key, hex, has_info, cell_files, cells, surfaces, decoded, failed, problems, "
      "pixels) VALUES (1280, '0x0500', 0, 0, 0, 0, 0, 0, 0, 0)",
      nullptr, nullptr, nullptr);
  EXPECT_EQ(inserted, SQLITE_OK) << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  for (const auto& [a, b] : {std::pair{old_db(), with_empty}, std::pair{with_empty, old_db()}}) {
    const auto r = run_diff({a.string(), b.string(), "--fail-on", "landblock.added,landblock.removed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("No change.\n"), std::string::npos) << r.err;
  }
}

TEST_F(DiffRun, TheGateExitsThreeOnlyForTheKindsNamed) {
  struct Case {
    std::string kinds;
    int status;
  };
  const Case cases[] = {
      {"surface.failed", 3},
      {"surface.pixels,landblock.removed", 3},
      {"landblock.added", 3},
      {"any", 3},
      {"surface.usage", 3},
      {"surface.failed,surface.failed", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_diff({old_db().string(), new_db().string(), "--fail-on", c.kinds, "--quiet"}).status,
              c.status)
        << c.kinds;
  }
  // Backwards, nothing fails that was decoded before... but 0x08000020 does.
  EXPECT_EQ(run_diff({new_db().string(), old_db().string(), "--fail-on", "surface.fixed", "--quiet"}).status, 3);
  // Kinds this comparison did not find pass the gate.
  const auto same = run_diff({old_db().string(), old_db().string(), "--fail-on", "surface.failed,landblock.removed"});
  EXPECT_EQ(same.status, 0) << same.err;
  // A gate that trips still writes every output first.
  const auto json = dir().path() / "gate" / "c.json";
  const auto tripped = run_diff({old_db().string(), new_db().string(), "--fail-on", "surface.failed", "--json", json.string()});
  EXPECT_EQ(tripped.status, 3);
  EXPECT_TRUE(std::filesystem::exists(json));
  EXPECT_NE(tripped.err.find("--fail-on"), std::string::npos) << tripped.err;
}

TEST_F(DiffRun, CommandLineErrorsExitTwo) {
  const std::vector<std::string> bad[] = {
      {old_db().string()},
      {old_db().string(), new_db().string(), "--fail-on", "surface.pixel"},
      {old_db().string(), new_db().string(), "--fail-on", "pixels"},
      {old_db().string(), new_db().string(), "--fail-on", ""},
      {old_db().string(), new_db().string(), "--bogus"},
  };
  for (const auto& args : bad) {
    const auto r = run_diff(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Usage: quorvane-diff <OLD_DB> <NEW_DB> [OPTIONS]"), std::string::npos) << r.err;
  }
  const auto pixel = run_diff({old_db().string(), new_db().string(), "--fail-on", "surface.pixels,surface.pixel"});
  EXPECT_NE(pixel.err.find("'surface.pixel' is not a kind of change"), std::string::npos) << pixel.err;
  // An unknown option is named first, with the known one it most likely meant.
  const std::pair<const char*, const char*> unknown[] = {
      {"--jsn", "error: unknown option --jsn; did you mean --json?\n"},
      {"--fail=any", "error: unknown option --fail; did you mean --fail-on?\n"},
      {"--database", "error: unknown option --database\n"},
      {"---", "error: unknown option ---\n"},
      {"--=x", "error: unknown option --\n"},
  };
  for (const auto& [option, says] : unknown) {
    const auto r = run_diff({old_db().string(), option, new_db().string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind(says, 0), 0u) << r.err;
  }
  const auto help = run_diff({"--help"});
  EXPECT_EQ(help.status, 0);
  // Each positional named once, as the usage line names it.
  EXPECT_NE(help.out.find("  OLD_DB REQUIRED "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  NEW_DB REQUIRED "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("OLD_DB OLD_DB"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--fail-on"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status: 0"), std::string::npos);
  const auto version = run_diff({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quorvane-diff ", 0), 0u) << version.out;
}

// Every kind of bad input ends the run with status 1 and a report naming the file and what is
// wrong, and leaves the outputs as they were.
TEST_F(DiffRun, BadInputIsRefusedAndNothingIsWritten) {
  TempDir bad;
  const auto good = read_file(old_db());
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const auto p = bad.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  const auto sql = [&](const std::string& name, const std::string& statements) {
    const auto p = bad.path() / name;
    std::filesystem::copy_file(old_db(), p);
    checked_sqlite::Db(p.string(), SQLITE_OPEN_READWRITE).exec(statements);
    return p;
  };
  // The same on a database whose tables are not STRICT (as a hand-made or another program's
  // file may be): values of another type can be stored there, so the loader must check them.
  const auto sql_loose = [&](const std::string& name, const std::string& statements) {
    const auto p = bad.path() / name;
    std::filesystem::copy_file(old_db(), p);
    for (const std::string& step :
         {std::string("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                      "replace(replace(replace(sql, ') STRICT, WITHOUT ROWID', ') WITHOUT ROWID'), "
                      "'WITHOUT ROWID, STRICT', 'WITHOUT ROWID'), ') STRICT', ')') WHERE type = 'table';"),
          statements}) {
      sqlite3* db = nullptr;
      EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
      char* error = nullptr;
      EXPECT_EQ(sqlite3_exec(db, step.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
      sqlite3_free(error);
      EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    }
    return p;
  };
  // Pages of the middle overwritten (from the surface table's first page on, which the
  // comparison reads; the pictures before it it does not): damage SQLite itself finds, or rows
  // that break the schema's promises.
  std::size_t middle = good.size() / 3;
  checked_sqlite::Db(old_db().string())
      .each_row("SELECT (rootpage - 1) * (SELECT page_size FROM pragma_page_size) "
                "FROM sqlite_schema WHERE name = 'surface'",
                [&](sqlite3_stmt* st) { middle = static_cast<std::size_t>(sqlite3_column_int64(st, 0)); });
  std::string overwritten = good;
  for (std::size_t i = middle; i < middle + 20000 && i < overwritten.size(); ++i)
    overwritten[i] = static_cast<char>(i * 131);
  struct Case {
    std::filesystem::path path;
    std::string cause;
  };
  const Case cases[] = {
      {bad.path() / "missing.db", "No such file or directory"},
      {bad.path(), "not a regular file"},
      {write("text.db", "this is not a database, only some text that is long enough to read...."),
       "file is not a database"},
      {write("empty.db", ""), "not a world database (application_id 0x00000000"},
      {sql("other-tool.db", "PRAGMA application_id = 7;"), "not a world database (application_id 0x00000007"},
      {sql("version-1.db", "PRAGMA application_id = 0; PRAGMA user_version = 1;"),
       "a database of schema version 1, written by an earlier quorvane-world"},
      {sql("version-9.db", "PRAGMA user_version = 9;"), "a world database of schema version 9; this build reads versions 2 to 4"},
      {write("cut.db", good.substr(0, good.size() / 2)), ""},
      {write("overwritten.db", overwritten), ""},
      {sql("lost-pair.db",
           "UPDATE user_uses SET landblock_pair = 0 WHERE user = 257 AND kind = 3 AND surface = 134217744;"),
       "table landblock, key 257"},
      {sql("pair-twice.db",
           "UPDATE user_uses SET landblock_pair = 1 WHERE (user, kind, surface) = "
           "(SELECT user, kind, surface FROM user_uses WHERE kind = 2 AND landblock_pair = 0 LIMIT 1);"),
       "paired twice"},
      // The same with the landblock's and the surface's counts raised to match.
      {sql("pair-twice-counted.db",
           "CREATE TEMP TABLE twice AS SELECT user, kind, surface FROM user_uses WHERE kind = 2 AND "
           "landblock_pair = 0 LIMIT 1; "
           "UPDATE user_uses SET landblock_pair = 1 WHERE (user, kind, surface) = (SELECT user, kind, surface FROM twice); "
           "UPDATE landblock SET surfaces = surfaces + 1 WHERE key = (SELECT user >> 16 FROM twice); "
           "UPDATE surface SET landblocks = landblocks + 1 WHERE id = (SELECT surface FROM twice);"),
       "paired twice"},
      // A landblock that says it uses fewer surfaces than it is paired with: refused at the
      // first pair past what it says (the memory counted before the load holds no more).
      {sql("understated-pairs.db", "UPDATE landblock SET surfaces = 1 WHERE key = 257;"),
       "table landblock, key 257\n    1: surfaces says 1, user_uses holds more\n"},
      {sql("unknown-surface.db", "INSERT INTO user_uses VALUES (257, 3, 3, 1);"),
       "table user_uses, landblock 257: surface 3 is not in table surface"},
      {sql("unknown-landblock.db", "DELETE FROM landblock WHERE key = 257;"),
       "table user_uses: landblock 257 is not in table landblock"},
      {sql("lost-user.db", "DELETE FROM user_uses WHERE user = 257 AND kind = 3;"),
       "table surface_users, surface"},
      {sql("bad-did.db", "UPDATE surface SET did = '0x1' WHERE id = 134217729;"),
       "table surface, id 134217729"},
      {sql("no-run.db", "DELETE FROM run;"), "table run holds 0 rows, not 1"},
      // Values of another type or out of range, and views standing in for tables.
      {sql_loose("text-width.db", "UPDATE surface SET width = 'wide' WHERE category IS NOT NULL;"),
       "column width is not an integer from 1 to 67108864 or NULL"},
      {sql("negative-width.db", "UPDATE surface SET width = -5 WHERE category IS NOT NULL;"),
       "column width is not an integer from 1 to 67108864 or NULL"},
      {sql("landblock-surfaces.db", "UPDATE landblock SET surfaces = 16777217 WHERE key = 257;"),
       "column surfaces is not an integer from 0 to 16777216"},
      {sql_loose("text-count.db", "UPDATE landblock SET cells = 'many';"),
       "column cells is not an integer from 0 to 4294967295"},
      {sql_loose("real-as-text.db", "UPDATE surface SET luminance = 'bright' WHERE category IS NOT NULL;"),
       "column luminance is not a number or NULL"},
      {sql("proto.db", "UPDATE surface SET category = '__proto__' WHERE category IS NOT NULL;"),
       "column category is not one of the thirteen categories or NULL"},
      {sql("view.db", "ALTER TABLE problem RENAME TO problem_rows; CREATE VIEW problem AS SELECT * FROM problem_rows;"),
       "problem is a view, not a table"},
      {sql("recursive-view.db",
           "DROP TABLE problem; CREATE VIEW problem(landblock, record, reason, asked_by) AS "
           "WITH RECURSIVE n(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM n) SELECT v, v, '', '' FROM n;"),
       "problem is a view, not a table"},
      // More rows than a world holds are refused before they are read.
      {sql("many-landblocks.db",
           "WITH RECURSIVE n(v) AS (SELECT 65536 UNION ALL SELECT v + 1 FROM n WHERE v < 131072) "
           "INSERT INTO landblock SELECT v, printf('0x%X', v), 0, 0, 0, 0, 0, 0, 0, 0 FROM n;"),
       "table landblock holds more than 65536 rows, more than a world can hold"},
  };
  const auto json = bad.path() / "out.json";
  const std::string previous = "{\"written_by\": \"quorvane-diff\", \"previous\": true}";
  std::ofstream(json) << previous;
  for (const auto& c : cases) {
    for (const bool as_new : {false, true}) {
      const auto r = as_new ? run_diff({old_db().string(), c.path.string(), "--json", json.string()})
                            : run_diff({c.path.string(), new_db().string(), "--json", json.string()});
      EXPECT_EQ(r.status, 1) << c.path << "\n" << r.err;
      EXPECT_EQ(r.err.rfind(fmt::format("Error: read database {}\n\nCaused by:\n", c.path.string()), 0), 0u)
          << r.err;
      EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.cause << "\n" << r.err;
      EXPECT_EQ(read_file(json), previous);
    }
  }
  EXPECT_EQ(world_test::files_in(bad.path()).count("out.json"), 1u);
  // A JSON target that is one of the databases would destroy it.
  const auto copy = bad.path() / "copy.db";
  std::filesystem::copy_file(old_db(), copy);
  const auto over = run_diff({copy.string(), new_db().string(), "--json", copy.string()});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, fmt::format("Error: write {0}\n\nCaused by:\n    it is the old database {0}: an input is "
                                  "never written over\n",
                                  copy.string()));
  EXPECT_EQ(read_file(copy), good);
  for (const auto& name : world_test::files_in(bad.path()))
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// Text in a database reaches the terminal with its control characters escaped (no title set,
// no line forged) and the JSON as valid UTF-8 (an invalid byte as U+FFFD).
TEST_F(DiffRun, TextFromADatabaseIsShownSafely) {
  TempDir t;
  const auto hostile = t.path() / "hostile.db";
  std::filesystem::copy_file(new_db(), hostile);
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(hostile.c_str(), &c), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(c,
                         "UPDATE run SET portal_dat = 'p.dat' || char(10) || 'Changes: 0 surfaces', "
                         "cell_dat = 'c.dat' || char(27) || ']0;owned' || char(7) || char(27) || '[2J' || CAST(X'FE' AS TEXT), "
                         "version = CAST(X'312EFF' AS TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(c);
  sqlite3_close(c);
  const auto json = t.path() / "d.json";
  const auto report = t.path() / "report";
  const auto r = run_diff({old_db().string(), hostile.string(), "--json", json.string(), "--report", report.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\nChanges: 0 surfaces"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  portal p.dat\\x0aChanges: 0 surfaces: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  cell c.dat\\x1b]0;owned\\x07\\x1b[2J\\xfe: "), std::string::npos) << r.err;
  const std::string text = read_file(json);
  EXPECT_EQ(tools::valid_utf8(text), text);
  EXPECT_NE(text.find("\"version\": \"1.\xEF\xBF\xBD\""), std::string::npos);
  // The report's page data too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(report)) {
    if (!e.is_regular_file() || e.path().extension() == ".png") continue;
    const std::string page = read_file(e.path());
    EXPECT_EQ(tools::valid_utf8(page), page) << e.path();
  }
}

// Both outputs are checked before the databases are read, and put in place together: a run
// that is refused, fails or is interrupted leaves the previous JSON and report as they were.
TEST_F(DiffRun, OutputsAreCheckedFirstAndPutInPlaceTogether) {
  TempDir out;
  const auto json = out.path() / "d.json";
  const auto report = out.path() / "report";
  const auto first = run_diff({old_db().string(), new_db().string(), "--json", json.string(), "--report", report.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  std::filesystem::create_directories(out.path() / "photos");
  std::ofstream(out.path() / "photos" / "cat.jpg") << "a cat";
  std::ofstream(out.path() / "mine.json") << "{\"old\": \"a user's own comparison\"}";
  std::filesystem::create_symlink("d.json", out.path() / "link.json");
  const auto before = world_test::snapshot(out.path());
  const std::string o = out.path().string();
  struct Case {
    std::vector<std::string> outputs;
    std::string report;
  };
  const Case cases[] = {
      {{"--json", o + "/d.json/x.json"},
       fmt::format("Error: write JSON {0}/d.json/x.json\n\nCaused by:\n    create folder {0}/d.json: Not a directory\n", o)},
      {{"--json", o + "/photos"}, fmt::format("Error: write JSON {0}/photos\n\nCaused by:\n    {0}/photos is a folder\n", o)},
      {{"--json", o + "/mine.json"},
       fmt::format("Error: write JSON {0}/mine.json\n\nCaused by:\n    {0}/mine.json exists and is not a comparison "
                   "written by quorvane-diff (no \"written_by\" member); it is left as it is\n", o)},
      {{"--json", o + "/link.json"},
       fmt::format("Error: write JSON {0}/link.json\n\nCaused by:\n    {0}/link.json is a symbolic link; it is left "
                   "as it is\n", o)},
      {{"--report", o + "/photos"},
       fmt::format("Error: write report {0}/photos\n\nCaused by:\n    {0}/photos holds files and is not a comparison "
                   "report (no .quorvane-diff-report inside); it is left as it is\n", o)},
      {{"--json", o + "/report/d.json", "--report", o + "/report"},
       fmt::format("Error: write report {0}/report\n\nCaused by:\n    {0}/report would hold {0}/report/d.json, another "
                   "output of this run (write JSON {0}/report/d.json)\n", o)},
  };
  for (const auto& c : cases) {
    // The old database is missing: a check made after reading it would report that instead.
    std::vector<std::string> args{(out.path() / "missing.db").string(), new_db().string()};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const auto r = run_diff(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(world_test::snapshot(out.path()), before);
  }

  // Interrupted once its outputs are staged: both previous outputs stay. A run may finish
  // before the signal lands; then both are new and whole.
  int interrupted = 0;
  for (int attempt = 0; attempt < 10 && interrupted == 0; ++attempt) {
    const auto err_file = out.path() / "../diff-err.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      execl(QV_DIFF_BINARY, QV_DIFF_BINARY, old_db().c_str(), new_db().c_str(), "--json", json.c_str(),
            "--report", report.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    bool staged = false, exited = false;
    int status = 0;
    while (!staged && !exited) {
      for (const auto& name : world_test::files_in(out.path())) staged = staged || name.starts_with("d.json.tmp-");
      // On a busy machine the run may end before its staging is seen.
      exited = !staged && waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Finished first: the same databases give the same outputs, put in place whole.
    EXPECT_EQ(world_test::snapshot(out.path()), before);
    if (WEXITSTATUS(status) == 0) continue;
    ++interrupted;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(read_file(err_file), "Error: interrupted by SIGTERM\n\nCaused by:\n    nothing was replaced: the JSON "
                                   "and the report left as they were\n");
  }
  EXPECT_GT(interrupted, 0);
}

// Under an address-space limit of 512 MiB: a world too large for it is refused before its rows
// are read, with a message that says what it needs and what is left (it once ended in an
// allocation failure part way), and one that fits is compared soundly. The comparison of the
// large world with a copy of it and its gallery need more than the limit; its comparison with
// the small world, or with itself (one file, read once), does not.
TEST_F(DiffRun, AWorldTooLargeForTheMemoryIsRefusedBeforeItIsRead) {
  TempDir t;
  const auto large = t.path() / "large.db";
  std::filesystem::copy_file(old_db(), large);
  checked_sqlite::Db(large.string(), SQLITE_OPEN_READWRITE)
      .exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
            "WITH RECURSIVE n(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM n WHERE v < 159999) "
            "INSERT INTO surface (id, did, category, rule_category, rule, corrected, doubt, surface_type, mean_r, "
            "mean_g, mean_b, std_r, std_g, std_b, luminance, variance, dominant_hue, saturation, width, height, "
            "solid, fingerprint, landblocks) SELECT 0x08100000 + v, printf('0x%08X', 0x08100000 + v), 'Stone', "
            "'Stone', 3, 0, 0.5, 2, 0.1, 0.2, 0.3, 0.01, 0.02, 0.03, 0.2, 0.001, 30.0, 0.1, 64, 64, 0, "
            "printf('%032x', v), 0 FROM n;");
  const auto copy = t.path() / "copy.db";
  std::filesystem::copy_file(large, copy);
  const std::string limit = "--as=" + std::to_string(512u << 20);
  const auto json = t.path() / "d.json";
  const std::string previous = "{\"written_by\": \"quorvane-diff\", \"previous\": true}";
  std::ofstream(json) << previous;

  const auto self = test_support::run_binary("prlimit", {limit, QV_DIFF_BINARY, large.string(), copy.string(),
                                                          "--json", json.string()});
  EXPECT_EQ(self.status, 1) << self.err;
  EXPECT_EQ(self.err.rfind("Error: read database ", 0), 0u) << self.err;
  EXPECT_NE(self.err.find(".db\n\nCaused by:\n    comparing it needs about "), std::string::npos) << self.err;
  std::string surfaces;
  checked_sqlite::Db(large.string()).each_row("SELECT count(*) FROM surface", [&](sqlite3_stmt* st) {
    surfaces = std::to_string(sqlite3_column_int64(st, 0));
  });
  EXPECT_NE(self.err.find(" of memory for its " + surfaces + " surfaces, more than the "), std::string::npos)
      << self.err;
  EXPECT_NE(self.err.find(" this run may still take (its address-space limit)\n"), std::string::npos) << self.err;
  EXPECT_EQ(read_file(json), previous);

  const auto gallery = t.path() / "gallery";
  const auto drawn = test_support::run_binary("prlimit", {limit, QV_WORLD_BINARY, "--db", large.string(),
                                                           "--gallery", gallery.string()});
  EXPECT_EQ(drawn.status, 1) << drawn.err;
  EXPECT_NE(drawn.err.find("writing its gallery needs about "), std::string::npos) << drawn.err;
  EXPECT_FALSE(std::filesystem::exists(gallery));

  // Landblocks that say they use as many surfaces as a world can hold: what the loader sets
  // aside for their pairs is counted too (it was not, and was taken before a row was read).
  const auto claims = t.path() / "claims.db";
  std::filesystem::copy_file(old_db(), claims);
  checked_sqlite::Db(claims.string(), SQLITE_OPEN_READWRITE).exec("UPDATE landblock SET surfaces = 16777216;");
  const auto claimed = test_support::run_binary("prlimit", {limit, QV_WORLD_BINARY, "--db", claims.string(),
                                                             "--gallery", gallery.string()});
  EXPECT_EQ(claimed.status, 1) << claimed.err;
  EXPECT_NE(claimed.err.find("writing its gallery needs about "), std::string::npos) << claimed.err;
  EXPECT_FALSE(std::filesystem::exists(gallery));
  std::filesystem::remove(claims);

  const auto fits = test_support::run_binary("prlimit", {limit, QV_DIFF_BINARY, old_db().string(), large.string(),
                                                          "--json", json.string(), "--quiet"});
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(json_value(read_file(json), "$.counts.surface.added"), "160000");
  const auto itself = test_support::run_binary("prlimit", {limit, QV_DIFF_BINARY, large.string(), large.string(),
                                                            "--json", json.string(), "--quiet"});
  EXPECT_EQ(itself.status, 0) << itself.err;
  EXPECT_EQ(json_value(read_file(json), "$.counts.surface.added"), "0");
  EXPECT_EQ(world_test::files_in(t.path()), (std::set<std::string>{"copy.db", "d.json", "large.db"}));
}

// A database in WAL mode is read without a file written beside it or in it (SQLite would make
// a -shm index and an empty -wal even to read): one whose log was checkpointed, and one with a
// log a writer left (its changes read, the log left as it was), compared and made into a
// gallery; with the same database named twice, too.
TEST_F(DiffRun, AWalDatabaseIsReadWithoutWritingBesideIt) {
  TempDir t;
  const auto settled = t.path() / "settled";
  const auto logged = t.path() / "logged";
  std::filesystem::create_directories(settled);
  std::filesystem::create_directories(logged);
  std::filesystem::copy_file(new_db(), settled / "w.db");
  checked_sqlite::Db((settled / "w.db").string(), SQLITE_OPEN_READWRITE).exec("PRAGMA journal_mode = WAL;");
  {
    // A writer's database and log as a crash leaves them: copied while it holds them open.
    const auto live = t.path() / "live.db";
    std::filesystem::copy_file(new_db(), live);
    checked_sqlite::Db writer(live.string(), SQLITE_OPEN_READWRITE);
    writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE run SET portal_dat = 'from the log';");
    std::filesystem::copy_file(live, logged / "w.db");
    std::filesystem::copy_file(live.string() + "-wal", logged / "w.db-wal");
  }
  for (const auto& folder : {settled, logged}) {
    // Each file's name, size and a hash of its bytes.
    const auto state = [&] {
      std::map<std::string, std::pair<std::size_t, std::size_t>> out;
      for (const auto& name : world_test::files_in(folder)) {
        const std::string bytes = read_file(folder / name);
        out[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
      }
      return out;
    };
    const auto before = state();
    ASSERT_GT(before.size(), 0u);
    const auto db = (folder / "w.db").string();
    const auto json = t.path() / "d.json";
    const auto compared = run_diff({old_db().string(), db, "--json", json.string(), "--quiet"});
    EXPECT_EQ(compared.status, 0) << compared.err;
    EXPECT_EQ(json_value(read_file(json), "$.new.portal_dat") == "from the log", folder == logged) << folder;
    const auto itself = run_diff({db, db, "--quiet"});
    EXPECT_EQ(itself.status, 0) << itself.err;
    const auto gallery = diff_test::run_world({"--db", db, "--gallery", (t.path() / "gallery").string(), "--quiet"});
    EXPECT_EQ(gallery.status, 0) << gallery.err;
    EXPECT_EQ(state(), before) << folder;
  }
}

}  // namespace
