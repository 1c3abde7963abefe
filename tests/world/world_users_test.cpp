// What brings a surface in (the surface_user and user_surface views, the loader's summary) and
// who asked for each record discovery could not read, on worlds whose every reference the tests
// know.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>

#include "tests/world/db_rows.hpp"
#include "tests/support/world_records.hpp"
#include "tests/world/world_commands.hpp"
#include "worlddb/world_db.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

using test_support::TempDir;
using world_test::query;
using world_test::Rows;
using world_test::run_world;

// The small world (see world_fixture.hpp) and its models, as the expectations below read them:
//   mesh 0x01000001: 0x08000001 0x08000010      mesh 0x01000002: 0x08000011 0x08000020 0
//   mesh 0x01000003: 0x08000012 0x08000021      mesh 0x01000004: 0x08000022 0x08000023 0x08000024
//   setup 0x02000001: parts 0x01000001 0x01000002
//   0x0101: objects setup 0x02000001 (twice), mesh 0x01000003; building mesh 0x01000004;
//           cell 0x01010100 lists 0x0002 0x0013; cell 0x01010101 lists 0x0001, places 0x01000001
//   0x0102: objects 0x01000099 (missing), 0x01000005 (unreadable), 0x03000001; building 0x01000001
//   0x0103: cell 0x01030100 lists 0x0012 0x0000; cell 0x01030101 unreadable
//   0x0104: unreadable record; cell 0x01040100 lists 0x0010
//   0x0200: object mesh 0x01000003; building setup 0x02000001
// With extra records for the askers:
//   setup 0x02000002: parts 0x01000001, 0x01000098 (missing)
//   0x0300: objects mesh 0x01000001, setup 0x02000002; building 0x01000097 (missing);
//           cell 0x03000100 places 0x01000096 (missing); cell 0x03000101 places setup 0x02000002
//   0x0301: cell 0x03010100 places setup 0x02000002
world_test::WorldFiles users_world() {
  world_test::WorldFiles w = world_test::small_world();
  w.portal.push_back({0x02000002, test_support::setup_bytes(0x02000002, {0x01000001, 0x01000098}), false, 0});
  w.cell.push_back({0x0300FFFE, test_support::landblock_bytes({0x01000001, 0x02000002}, {0x01000097}), false, 0});
  w.cell.push_back({0x03000100, test_support::cell_bytes({}, {0x01000096}), false, 0});
  w.cell.push_back({0x03000101, test_support::cell_bytes({}, {0x02000002}), false, 0});
  w.cell.push_back({0x03010100, test_support::cell_bytes({}, {0x02000002}), false, 0});
  return w;
}

class WorldUsers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto paths = world_test::write_world(*dir_, users_world());
    db_ = dir_->path() / "w.db";
    const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                              "--db", db_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    err_ = r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static Rows users_of(const std::string& did) {
    return query(db_, fmt::format("SELECT user_kind, user_hex FROM surface_user WHERE did = '{}'", did));
  }
  static Rows surfaces_of(const std::string& where) {
    return query(db_, "SELECT did FROM user_surface WHERE " + where);
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::filesystem::path db_;
  static inline std::string err_;
};

TEST_F(WorldUsers, EachSurfaceNamesWhatBringsItIn) {
  // Through a setup's part, a landblock object (the setup), a building (the mesh in 0x0102, the
  // setup in 0x0200), a cell that lists it (0x01040100) and one that places its mesh (0x01010101).
  EXPECT_EQ(users_of("0x08000010"), (Rows{{"mesh", "0x01000001"},
                                          {"setup", "0x02000001"},
                                          {"setup", "0x02000002"},
                                          {"cell", "0x01010101"},
                                          {"cell", "0x01040100"},
                                          {"cell", "0x03000101"},
                                          {"cell", "0x03010100"},
                                          {"landblock", "0x0101"},
                                          {"landblock", "0x0102"},
                                          {"landblock", "0x0200"},
                                          {"landblock", "0x0300"}}));
  // Only through a setup's part: no cell.
  EXPECT_EQ(users_of("0x08000011"),
            (Rows{{"mesh", "0x01000002"}, {"setup", "0x02000001"}, {"landblock", "0x0101"}, {"landblock", "0x0200"}}));
  // A mesh placed directly (no setup), and listed by a cell.
  EXPECT_EQ(users_of("0x08000012"),
            (Rows{{"mesh", "0x01000003"}, {"cell", "0x01030100"}, {"landblock", "0x0101"}, {"landblock", "0x0200"}}));
  // Only through a building's mesh; a surface that failed has its users too.
  EXPECT_EQ(users_of("0x08000023"), (Rows{{"mesh", "0x01000004"}, {"landblock", "0x0101"}}));
  // Listed by cells only; 0x0000 is read as 0x08000000.
  EXPECT_EQ(users_of("0x08000013"), (Rows{{"cell", "0x01010100"}}));
  EXPECT_EQ(users_of("0x08000000"), (Rows{{"cell", "0x01030100"}}));
  // Every column, filtered by id.
  EXPECT_EQ(query(db_, fmt::format("SELECT * FROM surface_user WHERE surface = {} AND user_kind = 'landblock'",
                                   0x08000011)),
            (Rows{{std::to_string(0x08000011), "0x08000011", "257", "0x0101", "landblock"},
                  {std::to_string(0x08000011), "0x08000011", "512", "0x0200", "landblock"}}));
  // Every surface the run met has a row of counts, and the views agree with them.
  EXPECT_EQ(query(db_, "SELECT count(*) FROM surface_users"), query(db_, "SELECT count(*) FROM surface"));
  EXPECT_EQ(query(db_, "SELECT kind, name FROM user_kind ORDER BY kind"),
            (Rows{{"0", "mesh"}, {"1", "setup"}, {"2", "cell"}, {"3", "landblock"}}));
  EXPECT_EQ(query(db_, "SELECT sum(meshes + setups + cells + landblocks) FROM surface_users"),
            query(db_, "SELECT count(*) FROM surface_user"));
  EXPECT_EQ(query(db_, "SELECT count(*) FROM surface_user"), query(db_, "SELECT count(*) FROM user_surface"));
}

TEST_F(WorldUsers, EachUserNamesWhatItBringsIn) {
  EXPECT_EQ(surfaces_of(fmt::format("user = {} AND user_kind = 'mesh'", 0x01000002)),
            (Rows{{"0x08000011"}, {"0x08000020"}}));  // 0 is no surface
  EXPECT_EQ(surfaces_of(fmt::format("user = {}", 0x02000001)),
            (Rows{{"0x08000001"}, {"0x08000010"}, {"0x08000011"}, {"0x08000020"}}));
  // A setup whose part is missing brings in what its other part does.
  EXPECT_EQ(surfaces_of(fmt::format("user = {}", 0x02000002)), (Rows{{"0x08000001"}, {"0x08000010"}}));
  // A cell: what it lists and what its models bring in, each once.
  EXPECT_EQ(surfaces_of(fmt::format("user = {}", 0x01010101)), (Rows{{"0x08000001"}, {"0x08000010"}}));
  EXPECT_EQ(surfaces_of(fmt::format("user = {}", 0x01010100)), (Rows{{"0x08000002"}, {"0x08000013"}}));
  // A landblock: its objects' and buildings' models only, not its cells'.
  EXPECT_EQ(surfaces_of("user = 0x0101 AND user_kind = 'landblock'"),
            (Rows{{"0x08000001"}, {"0x08000010"}, {"0x08000011"}, {"0x08000012"}, {"0x08000020"},
                  {"0x08000021"}, {"0x08000022"}, {"0x08000023"}, {"0x08000024"}}));
  EXPECT_EQ(surfaces_of("user = 0x0103 AND user_kind = 'landblock'"), Rows{});
  EXPECT_EQ(query(db_, "SELECT user, user_hex, user_kind, surface, did FROM user_surface WHERE user = 0x0104"),
            Rows{});  // its record is unreadable: its cell is the user
  EXPECT_EQ(query(db_, fmt::format("SELECT user, user_hex, user_kind, did FROM user_surface WHERE user = {}", 0x01040100)),
            (Rows{{std::to_string(0x01040100), "0x01040100", "cell", "0x08000010"}}));
  EXPECT_EQ(query(db_, "SELECT user_kind, count(DISTINCT user) FROM user_surface GROUP BY user_kind ORDER BY user_kind"),
            (Rows{{"cell", "6"}, {"landblock", "4"}, {"mesh", "4"}, {"setup", "2"}}));
}

TEST_F(WorldUsers, EachProblemNamesWhoAskedFirst) {
  EXPECT_EQ(query(db_, "SELECT printf('0x%04X', landblock), record_hex, asked_by FROM problem "
                       "ORDER BY landblock, record"),
            (Rows{{"0x0102", "0x01000005", "landblock 0x0102 object 1"},
                  {"0x0102", "0x01000099", "landblock 0x0102 object 0"},
                  {"0x0102", "0x03000001", "landblock 0x0102 object 2"},
                  {"0x0103", "0x01030101", "landblock 0x0103"},
                  {"0x0104", "0x0104FFFE", "landblock 0x0104"},
                  // The setup's part is asked for again by cell 0x03000101: the first asker stays.
                  {"0x0300", "0x01000096", "cell 0x03000100"},
                  {"0x0300", "0x01000097", "landblock 0x0300 building 0"},
                  {"0x0300", "0x01000098", "landblock 0x0300 object 1, setup 0x02000002 part 1"},
                  {"0x0301", "0x01000098", "cell 0x03010100, setup 0x02000002 part 1"}}));
  // The reasons are as they were.
  EXPECT_EQ(query(db_, "SELECT reason FROM problem WHERE landblock = 0x0301"),
            (Rows{{"mesh 0x01000098: File ID 01000098 not found in provider"}}));
  // The summary points to the table.
  EXPECT_NE(err_.find("Landblocks: 7 audited, 5 with records that could not be read (see the database's "
                      "problem table)\n"),
            std::string::npos)
      << err_;
}

TEST_F(WorldUsers, TheViewsAreFilteredThroughPrimaryKeys) {
  const std::string queries[] = {
      "SELECT * FROM surface_user WHERE surface = 134217744",
      "SELECT * FROM surface_user WHERE did = '0x08000010'",
      "SELECT * FROM user_surface WHERE user = 16777217",
      "SELECT * FROM user_surface WHERE user = 16777217 AND user_kind = 'mesh'",
      "SELECT * FROM landblock_surface WHERE landblock = 257",
      "SELECT * FROM landblock_surface WHERE hex = '0x0101'",
      "SELECT * FROM surface_landblock WHERE surface = 134217744",
      "SELECT * FROM surface_landblock WHERE did = '0x08000010'",
      "SELECT * FROM landblock_category WHERE landblock = 257",
      // Joins of the pairs to the surfaces, from either side.
      "SELECT count(*) FROM landblock_surface ls JOIN surface s ON s.id = ls.surface WHERE s.category = 'Lava'",
      "SELECT s.did FROM landblock_surface ls JOIN surface s ON s.id = ls.surface WHERE ls.landblock = 257",
      "SELECT l.hex FROM surface_landblock sl JOIN landblock l ON l.key = sl.landblock WHERE sl.did = '0x08000010'",
      "SELECT u.user_hex FROM surface_user u JOIN surface s ON s.id = u.surface WHERE s.category = 'Lava'",
  };
  for (const std::string& sql : queries) {
    const Rows plan = query(db_, "EXPLAIN QUERY PLAN " + sql);
    int keyed = 0;
    for (const auto& row : plan) {
      const std::string& detail = row.back();
      // No table is walked: each is searched by its key or an index.
      EXPECT_FALSE(detail.starts_with("SCAN")) << sql << ": " << detail;
      if (detail.starts_with("SEARCH") && (detail.find("PRIMARY KEY") != std::string::npos ||
                                           detail.find("INDEX") != std::string::npos))
        ++keyed;
    }
    EXPECT_GT(keyed, 0) << sql;
  }
}

TEST_F(WorldUsers, TheLoaderReadsEachSurfacesUsersAndEachProblemsAsker) {
  auto db = worlddb::load_world_db(db_);
  ASSERT_TRUE(db.has_value()) << tools::format_report(db.error());
  const auto at = worlddb::find_surface(*db, 0x08000010);
  ASSERT_TRUE(at.has_value());
  const auto& users = db->surfaces[*at].users;
  using worlddb::UserKind;
  const auto of = [&](UserKind k) { return users[static_cast<std::size_t>(k)]; };
  EXPECT_EQ(of(UserKind::Mesh).count, 1u);
  EXPECT_EQ(of(UserKind::Mesh).first, (std::vector<std::uint32_t>{0x01000001}));
  EXPECT_EQ(of(UserKind::Setup).first, (std::vector<std::uint32_t>{0x02000001, 0x02000002}));
  EXPECT_EQ(of(UserKind::Cell).count, 4u);
  EXPECT_EQ(of(UserKind::Cell).first, (std::vector<std::uint32_t>{0x01010101, 0x01040100, 0x03000101, 0x03010100}));
  EXPECT_EQ(of(UserKind::Landblock).first, (std::vector<std::uint32_t>{0x0101, 0x0102, 0x0200, 0x0300}));
  std::vector<std::string> askers;
  for (const auto& l : db->landblocks)
    for (const auto& p : l.problems) askers.push_back(fmt::format("{:08X} {}", p.record, p.asked_by));
  EXPECT_EQ(askers, (std::vector<std::string>{"01000005 landblock 0x0102 object 1", "01000099 landblock 0x0102 object 0",
                                              "03000001 landblock 0x0102 object 2", "01030101 landblock 0x0103",
                                              "0104FFFE landblock 0x0104", "01000096 cell 0x03000100",
                                              "01000097 landblock 0x0300 building 0",
                                              "01000098 landblock 0x0300 object 1, setup 0x02000002 part 1",
                                              "01000098 cell 0x03010100, setup 0x02000002 part 1"}));
}

// More than kFirstUsers users: the count is all of them, the ids the first ones ascending.
TEST(WorldUsersSummary, TheLoaderKeepsTheCountAndTheFirstIds) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::generated_world(130, 2, 4));
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                       db.string(), "--quiet"})
                .status,
            0);
  auto loaded = worlddb::load_world_db(db);
  ASSERT_TRUE(loaded.has_value()) << tools::format_report(loaded.error());
  ASSERT_EQ(loaded->surfaces.size(), 2u);
  const char* const kinds[] = {"mesh", "setup", "cell", "landblock"};
  std::size_t over = 0;
  for (const auto& s : loaded->surfaces) {
    for (std::size_t k = 0; k < worlddb::kUserKinds; ++k) {
      const Rows all = query(db, fmt::format("SELECT user FROM surface_user WHERE surface = {} AND user_kind = '{}'",
                                             s.id, kinds[k]));
      EXPECT_EQ(s.users[k].count, all.size()) << s.did << " " << kinds[k];
      std::vector<std::uint32_t> first;
      for (std::size_t i = 0; i < std::min(all.size(), worlddb::kFirstUsers); ++i)
        first.push_back(static_cast<std::uint32_t>(std::stoul(all[i][0])));
      EXPECT_EQ(s.users[k].first, first) << s.did << " " << kinds[k];
      if (all.size() > worlddb::kFirstUsers) ++over;
    }
  }
  EXPECT_GE(over, 2u);  // the landblocks of both surfaces at least
}

}  // namespace
