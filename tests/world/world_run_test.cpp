// Whole runs of quorvane-world on worlds built by the writer: its documents against
// quorvane-tools on the same archives, the database's content, and independence from the
// thread count.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstring>
#include <set>

#include "audit/json_writer.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/world/world_commands.hpp"
#include "tests/world/db_rows.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

using world_test::files_in;
using world_test::run_world;
using test_support::run_tool;
using test_support::slurp;
using test_support::TempDir;
using world_test::query;
using world_test::Rows;


TEST(WorldRun, DocumentsAreWhatQuorvaneToolsWritesForEachLandblock) {
  TempDir dir;
  world_test::write_world(dir, world_test::small_world());
  // Relative paths, as given, end up in the documents.
  const auto r = run_world({"--portal-dat", "portal.dat", "--cell-dat", "./cell.dat", "--db",
                            "w.db", "--docs", "docs/all"},
                           dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  std::set<std::string> expected_names;
  for (const std::uint16_t key : world_test::kSmallWorldKeys) {
    const std::string name = fmt::format("{:04X}.json", key);
    expected_names.insert(name);
    const auto t = run_tool({"--portal-dat", "portal.dat", "--cell-dat", "./cell.dat", "--landblock",
                             fmt::format("0x{:04X}", key), "--out", "tool.json"},
                            dir.path());
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(slurp(dir.path() / "docs/all" / name), slurp(dir.path() / "tool.json")) << name;
  }
  // `all` is every landblock discovery would read something of: 0x0105 holds only a file
  // numbered 0xFFFF. The folder's mark says whose it is.
  expected_names.insert(".quorvane-documents");
  expected_names.insert(".quorvane-files");
  EXPECT_EQ(files_in(dir.path() / "docs/all"), expected_names);

  // A listed key the archive holds nothing for is no landblock of the run (no document, no
  // row): it is named, with every other such key, on one line.
  const auto listed = run_world({"--portal-dat", "portal.dat", "--cell-dat", "./cell.dat", "--db",
                                 "w2.db", "--docs", "docs/listed", "--landblocks", "0x0105,0x0101"},
                                dir.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.err.find("warning: the cell archive holds nothing for 1 listed landblock, skipped: 0x0105\n"),
            std::string::npos)
      << listed.err;
  EXPECT_EQ(query(dir.path() / "w2.db", "SELECT hex FROM landblock ORDER BY key"), (Rows{{"0x0101"}}));
  const auto range = run_world({"--portal-dat", "portal.dat", "--cell-dat", "./cell.dat", "--db",
                                "w3.db", "--landblocks", "0x00FE-0x0101,0x0105,0x0107", "--quiet"},
                               dir.path());
  ASSERT_EQ(range.status, 0) << range.err;
  EXPECT_EQ(range.err.rfind("warning: the cell archive holds nothing for 5 listed landblocks, skipped: "
                            "0x00FE to 0x0100, 0x0105, 0x0107\n  warn: surface",
                            0),
            0u)
      << range.err;
  EXPECT_EQ(query(dir.path() / "w3.db", "SELECT hex FROM landblock ORDER BY key"), (Rows{{"0x0101"}}));
  EXPECT_EQ(files_in(dir.path() / "docs/listed"), (std::set<std::string>{".quorvane-documents", ".quorvane-files", "0101.json"}));
  EXPECT_EQ(slurp(dir.path() / "docs/listed/0101.json"), slurp(dir.path() / "docs/all/0101.json"));
}

TEST(WorldRun, DatabaseHoldsSurfacesFailuresLandblocksAndProblems) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "w.db";
  const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat",
                            paths.cell.string(), "--db", db.string(), "--docs",
                            (dir.path() / "docs").string(), "--threads", "2"});
  ASSERT_EQ(r.status, 0) << r.err;

  // Cell surface number 0 stands for 0x08000000, which this world does not hold.
  // Failures: which step, which record, and why.
  EXPECT_EQ(query(db, "SELECT did, category, surface_type, failed_step, failed_record, failure "
                      "FROM surface WHERE category IS NULL ORDER BY id"),
            (Rows{{"0x08000000", "NULL", "NULL", "surface", "0x08000000",
                   "surface 0x08000000: File ID 08000000 not found in provider"},
                  {"0x08000020", "NULL", "4", "palette", "0x0400DEAD",
                   "texture 0x06000020: palette 0x0400DEAD: File ID 0400DEAD not found in provider"},
                  {"0x08000021", "NULL", "2", "pixels", "0x06000021",
                   "texture 0x06000021: unsupported pixel format R5G6B5 (23)"},
                  {"0x08000022", "NULL", "2", "texture list", "0x05000022",
                   "texture list 0x05000022: no textures"},
                  {"0x08000023", "NULL", "NULL", "surface", "0x08000023",
                   "surface 0x08000023: File ID 08000023 not found in provider"},
                  {"0x08000024", "NULL", "NULL", "surface", "0x08000024",
                   "surface 0x08000024: failed to fill whole buffer\n"
                   "While parsing field 'surface_type' in Surface"}}));

  // Every landblock with its counts; 0x0104's record and one of 0x0103's cells are unreadable.
  EXPECT_EQ(query(db, "SELECT hex, has_info, cell_files, cells, surfaces, decoded, failed, problems "
                      "FROM landblock ORDER BY key"),
            (Rows{{"0x0101", "1", "2", "2", "11", "6", "5", "0"},
                  {"0x0102", "1", "0", "0", "2", "2", "0", "3"},
                  {"0x0103", "0", "2", "1", "2", "1", "1", "1"},
                  {"0x0104", "0", "1", "1", "1", "1", "0", "1"},
                  {"0x0200", "1", "0", "0", "6", "4", "2", "0"}}));
  EXPECT_EQ(query(db, "SELECT landblock, record_hex, substr(reason, 1, 36) FROM problem "
                      "ORDER BY landblock, record"),
            (Rows{{"258", "0x01000005", "mesh 0x01000005: failed to fill whol"},
                  {"258", "0x01000099", "mesh 0x01000099: File ID 01000099 no"},
                  {"258", "0x03000001", "model 0x03000001: neither a mesh nor"},
                  {"259", "0x01030101", "cell 0x01030101: failed to fill whol"},
                  {"260", "0x0104FFFE", "landblock info 0x0104FFFE: Binary re"}}));
  // Which landblocks use a surface, and how many.
  EXPECT_EQ(query(db, "SELECT l.hex FROM landblock_surface ls JOIN landblock l ON l.key = ls.landblock "
                      "JOIN surface s ON s.id = ls.surface WHERE s.did = '0x08000010' ORDER BY l.key"),
            (Rows{{"0x0101"}, {"0x0102"}, {"0x0104"}, {"0x0200"}}));
  EXPECT_EQ(query(db, "SELECT hex FROM surface_landblock WHERE did = '0x08000010' ORDER BY landblock"),
            (Rows{{"0x0101"}, {"0x0102"}, {"0x0104"}, {"0x0200"}}));
  EXPECT_EQ(query(db, "SELECT landblocks FROM surface WHERE did = '0x08000010'"), (Rows{{"4"}}));
  EXPECT_EQ(query(db, "SELECT landblock FROM landblock_uses WHERE surface = 134217744 ORDER BY landblock"),
            (Rows{{"257"}, {"258"}, {"260"}, {"512"}}));
  EXPECT_EQ(query(db, "SELECT surface FROM landblock_surface WHERE hex = '0x0103'"),
            (Rows{{"134217728"}, {"134217746"}}));
  EXPECT_EQ(query(db, "SELECT landblocks, decoded, failed FROM run"), (Rows{{"5", "6", "6"}}));

  // The statistics are the document's floats exactly: each REAL converts back to the same
  // float, whose shortest form is the text in the document.
  const std::string doc = slurp(dir.path() / "docs/0101.json");
  const Rows stats = query(db, "SELECT did, printf('%!.17g', luminance), printf('%!.17g', std_g) "
                               "FROM surface WHERE category IS NOT NULL ORDER BY id");
  ASSERT_EQ(stats.size(), 6u);
  for (const auto& row : stats) {
    const float luminance = static_cast<float>(std::stod(row[1]));
    EXPECT_EQ(std::stod(row[1]), static_cast<double>(luminance)) << row[0];
    const auto at = doc.find("\"did\": \"" + row[0] + "\"");
    if (at == std::string::npos) continue;  // used by other landblocks only
    const auto in_doc = doc.find("\"luminance\": " + tools::format_f32(luminance) + ",", at);
    EXPECT_NE(in_doc, std::string::npos) << row[0];
  }

  // The histogram view answers the per-landblock question.
  EXPECT_EQ(query(db, "SELECT category, surfaces FROM landblock_category WHERE hex = '0x0104'"),
            (Rows{{query(db, "SELECT category FROM surface WHERE did = '0x08000010'")[0][0], "1"}}));
}

TEST(WorldRun, ResultsDoNotDependOnTheThreadCount) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::generated_world(150, 80, 16));
  std::string dumps[2];
  for (int t = 1; t <= 2; ++t) {
    const auto db = dir.path() / fmt::format("t{}.db", t);
    const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat",
                              paths.cell.string(), "--db", db.string(), "--docs",
                              (dir.path() / fmt::format("docs{}", t)).string(), "--threads",
                              std::to_string(t), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    dumps[t - 1] = world_test::dump_without_times(db);
    // The thumbnails are written while the surfaces are decoded: every decoded surface has one.
    EXPECT_EQ(query(db, "SELECT count(*) FROM thumbnail"),
              query(db, "SELECT count(*) FROM surface WHERE fingerprint IS NOT NULL"))
        << t << " threads";
    EXPECT_EQ(query(db, "SELECT count(*) FROM thumbnail t LEFT JOIN surface s ON s.id = t.surface "
                        "WHERE s.fingerprint IS NULL"),
              (Rows{{"0"}}))
        << t << " threads";
    // The review aids are in the dumps compared: twelve similar surfaces and a doubt for each
    // decoded surface.
    EXPECT_EQ(query(db, "SELECT count(*) FROM similar"),
              query(db, "SELECT 12 * count(*) FROM surface WHERE fingerprint IS NOT NULL"))
        << t << " threads";
    EXPECT_EQ(query(db, "SELECT count(*) FROM surface WHERE (doubt IS NULL) != (fingerprint IS NULL)"),
              (Rows{{"0"}}))
        << t << " threads";
  }
  EXPECT_GT(dumps[0].size(), 10000u);
  EXPECT_EQ(dumps[0], dumps[1]);
  const auto names = files_in(dir.path() / "docs1");
  EXPECT_EQ(names.size(), 152u);  // and the folder's mark and list
  EXPECT_EQ(names, files_in(dir.path() / "docs2"));
  for (const auto& name : names)
    EXPECT_EQ(slurp(dir.path() / "docs1" / name), slurp(dir.path() / "docs2" / name)) << name;
}

}  // namespace
