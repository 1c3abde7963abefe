// A review's corrections through both commands: quorvane-world applies each entry where the
// surface still looks as the person saw it (the documents keep the rules' answer), and
// quorvane-diff reports a correction that went stale in the next version of the world.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/diff/diff_worlds.hpp"
#include "tests/support/temp_archive.hpp"
#include "tests/world/db_rows.hpp"
#include "tests/world/world_commands.hpp"

namespace {

using diff_test::audit_into;
using diff_test::run_diff;
using diff_test::run_world;
using test_support::TempDir;
using world_test::query;
using world_test::Rows;

// write_world writes into the shared temporary directory, and renaming its two files into a
// per-version folder keeps two versions of the world apart in one TempDir.
world_test::WorldPaths write_version(const TempDir& dir, const std::string& name, world_test::WorldFiles files) {
  std::filesystem::create_directories(dir.path() / name);
  const auto written = world_test::write_world(dir, std::move(files));
  world_test::WorldPaths paths{dir.path() / name / "portal.dat", dir.path() / name / "cell.dat"};
  std::filesystem::rename(written.portal, paths.portal);
  std::filesystem::rename(written.cell, paths.cell);
  return paths;
}

TEST(CorrectionsRun, AppliedWhereTheSurfaceIsAsSeenAndReportedWhenStale) {
  TempDir dir;
  const auto v1 = write_version(dir, "v1", world_test::small_world());
  const auto v2 = write_version(dir, "v2", diff_test::patched_small_world());
  // A first audit with no corrections yields the rules' documents to compare against later, and
  // the fingerprint and type to copy into the corrections file.
  audit_into(v1, dir.path() / "plain.db", {"--docs", (dir.path() / "plain-docs").string()});
  const auto seen = query(dir.path() / "plain.db",
                          "SELECT fingerprint, surface_type FROM surface WHERE did = '0x08000010'");
  ASSERT_EQ(seen.size(), 1u);
  const std::string file = (dir.path() / "corrections.json").string();
  // One entry per outcome: 0x08000010 carries the fingerprint and type just read and is applied;
  // 0x08000002 has no fingerprint and names what the rules answer (same); 0x08000099 names a
  // surface the run never meets (unused); 0x08000011's fingerprint differs (stale). The type is
  // inserted unquoted, as a JSON number, and doubled braces are literal braces for fmt.
  std::ofstream(file) << fmt::format(R"({{"corrections": [
    {{"did": "0x08000010", "category": "Stone", "note": "moss on rock", "fingerprint": "{}", "surface_type": {}}},
    {{"did": "0x08000002", "category": "Water", "note": ""}},
    {{"did": "0x08000099", "category": "Sand"}},
    {{"did": "0x08000011", "category": "Metal", "fingerprint": "00000000000000000000000000000000"}}
  ]}})", seen[0][0], seen[0][1]);

  const auto old_db = dir.path() / "old.db";
  const auto r = run_world({"--portal-dat", v1.portal.string(), "--cell-dat", v1.cell.string(), "--db",
                            old_db.string(), "--corrections", file, "--docs",
                            (dir.path() / "docs").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Checked as substrings: the first line in full, the others up to the tail they share.
  for (const char* line :
       {"warning: 1 correction is stale (its surface's picture or type changed since the review) and was "
        "not applied: 0x08000011 (every entry and its state are in the database's correction table)\n",
        "warning: 1 correction names a surface this run did not meet: 0x08000099 (every entry",
        "warning: 1 correction is what the rules answer already: 0x08000002 (every entry",
        "Corrections: 1 applied, 1 stale, 1 unused, 1 same"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n---\n" << r.err;
  }
  // Every entry gets a row with its state, and why is filled only for the stale one.
  EXPECT_EQ(query(old_db, "SELECT did, state, why FROM correction ORDER BY surface"),
            (Rows{{"0x08000002", "same", "NULL"},
                  {"0x08000010", "applied", "NULL"},
                  {"0x08000011", "stale", "the fingerprint differs: its picture changed"},
                  {"0x08000099", "unused", "NULL"}}));
  // The surface keeps both answers: category holds the person's Stone, rule_category the rules'
  // Foliage, and corrected is 1.
  EXPECT_EQ(query(old_db, "SELECT category, rule_category, corrected, note FROM surface WHERE did = '0x08000010'"),
            (Rows{{"Stone", "Foliage", "1", "moss on rock"}}));
  // The landblocks' histograms count the final category (0x0104 uses 0x08000010 alone).
  EXPECT_EQ(query(old_db, "SELECT category, surfaces FROM landblock_category WHERE hex = '0x0104'"),
            (Rows{{"Stone", "1"}}));
  // A stale entry leaves its surface as the rules classified it, with no note.
  EXPECT_EQ(query(old_db, "SELECT category, rule_category, corrected, note FROM surface WHERE did = '0x08000011'"),
            (Rows{{"Water", "Water", "0", "NULL"}}));
  // The documents keep the rules' categories.
  for (const auto& name : world_test::files_in(dir.path() / "docs")) {
    // Documents must match the corrections-free run byte for byte.
    EXPECT_EQ(world_test::read_bytes(dir.path() / "docs" / name),
              world_test::read_bytes(dir.path() / "plain-docs" / name))
        << name;
  }

  // The next version repaints 0x08000010: the correction goes stale, the final category falls
  // back to the rules'.
  const auto new_db = dir.path() / "new.db";
  // The same corrections file against the repainted version; --quiet, since only the database is
  // checked.
  const auto next = run_world({"--portal-dat", v2.portal.string(), "--cell-dat", v2.cell.string(), "--db",
                               new_db.string(), "--corrections", file, "--quiet"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(query(new_db, "SELECT state FROM correction WHERE did = '0x08000010'"), (Rows{{"stale"}}));
  const auto json = dir.path() / "diff.json";
  // With changes in surface.correction present and --fail-on naming that section, the diff must
  // exit with status 3.
  const auto d = run_diff({old_db.string(), new_db.string(), "--json", json.string(), "--fail-on", "surface.correction"});
  EXPECT_EQ(d.status, 3) << d.err;
  // 0x08000002's entry pins nothing: once its new type makes the rules answer Generic, the
  // person's Water is applied and the final category stays Water.
  EXPECT_NE(d.err.find("surface.correction (2):\n  0x08000002  not corrected -> corrected to Water\n"
                       "  0x08000010  corrected to Stone -> not corrected (its correction to Stone is "
                       "stale: the fingerprint differs: its picture changed)\n"),
            std::string::npos)
      << d.err;
  // With the stale correction dropped, the final category returns to the rules' Foliage.
  EXPECT_NE(d.err.find("surface.category (1):\n  0x08000010  Stone -> Foliage\n"), std::string::npos) << d.err;
}

TEST(CorrectionsRun, AFileThatCannotBeUsedEndsTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  const auto v1 = write_version(dir, "v1", world_test::small_world());
  const auto db = dir.path() / "w.db";
  audit_into(v1, db);
  const auto before = world_test::read_bytes(db);
  const std::string file = (dir.path() / "bad.json").string();
  // 'Rock' is not a category name, so reading the file fails at entry 0.
  std::ofstream(file) << R"({"corrections": [{"did": "0x08000010", "category": "Rock"}]})";
  const auto r = run_world({"--portal-dat", v1.portal.string(), "--cell-dat", v1.cell.string(), "--db",
                            db.string(), "--corrections", file, "--gallery", (dir.path() / "g").string()});
  // The run exits 1 with the error chain, leaves the database byte-identical and creates no
  // gallery directory, so the file is read and checked before any output is written.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fmt::format("Error: read corrections {}\n\nCaused by:\n    entry 0 (did 0x08000010): "
                               "unknown category 'Rock'\n",
                               file));
  EXPECT_EQ(world_test::read_bytes(db), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "g"));
}

}  // namespace
