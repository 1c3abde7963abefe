// What the world database carries so that it alone is enough for every view: each decoded
// surface's fingerprint and thumbnail, what the file says it is, and the gallery written
// again from the database without the archives.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <xxhash.h>

#include <vector>

#include "pictures/box_scale.hpp"
#include "dat/database.hpp"
#include "pictures/png_decode.hpp"
#include "tests/support/records.hpp"
#include "tests/support/world_records.hpp"
#include "writer/model_records.hpp"
#include "writer/texture_records.hpp"
#include "tests/support/run_tool.hpp"
#include "audit/surface_audit.hpp"
#include "tests/world/db_rows.hpp"
#include "tests/world/world_commands.hpp"
#include "worlddb/world_db.hpp"
#include "gallery/gallery.hpp"
#include "tests/gallery/staged_gallery.hpp"
#include "tests/support/checked_sqlite.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

using test_support::TempDir;
using world_test::query;
using world_test::Rows;
using world_test::run_world;

// The bytes the fingerprint covers, laid out here independently of the tool: width and
// height as 4 little-endian bytes each, then the RGBA bytes.
std::string expected_fingerprint(const tools::Decoded& d) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t v : {d.width, d.height})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  bytes.insert(bytes.end(), d.rgba.begin(), d.rgba.end());
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return fmt::format("{:016x}{:016x}", h.high64, h.low64);
}

TEST(WorldDatabase, FingerprintsAndThumbnailsAreEachDecodedImages) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "w.db";
  const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                            "--db", db.string(), "--tile", "5"});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(query(db, "PRAGMA application_id"), (Rows{{std::to_string(worlddb::kApplicationId)}}));
  EXPECT_EQ(query(db, "PRAGMA user_version"), (Rows{{"4"}}));
  EXPECT_EQ(query(db, "SELECT schema_version, tile FROM run"), (Rows{{"4", "5"}}));

  auto portal = dat::DatDatabase::open(paths.portal);
  ASSERT_TRUE(portal.has_value());
  auto loaded = worlddb::load_world_db(db, {.thumbnails = true});
  ASSERT_TRUE(loaded.has_value()) << tools::format_report(loaded.error());
  std::size_t decoded = 0;
  for (const worlddb::SurfaceRow& s : loaded->surfaces) {
    auto audit = tools::audit_surface(*portal, s.id);
    ASSERT_EQ(audit.has_value(), s.decoded()) << s.did;
    if (!audit) {
      EXPECT_FALSE(s.fingerprint.has_value()) << s.did;
      EXPECT_TRUE(s.thumbnail_png.empty()) << s.did;
      continue;
    }
    ++decoded;
    EXPECT_EQ(s.fingerprint, expected_fingerprint(*audit)) << s.did;
    auto png = pictures::decode_png_rgb(s.thumbnail_png);
    ASSERT_TRUE(png.has_value()) << s.did << ": " << png.error();
    EXPECT_EQ(png->width, 5u);
    EXPECT_EQ(png->height, 5u);
    // Averaged over the pixels each covers, not sampled.
    EXPECT_EQ(png->rgb, pictures::box_scale_rgb(audit->rgba, audit->width, audit->height, 5, 5)) << s.did;
  }
  EXPECT_EQ(decoded, 6u);
  EXPECT_EQ(query(db, "SELECT count(*) FROM thumbnail"), (Rows{{"6"}}));
  // A larger view of every decoded surface, as JPEG.
  EXPECT_EQ(query(db, "SELECT count(*), sum(substr(image, 1, 2) = x'FFD8') FROM preview"),
            (Rows{{"6", "6"}}));
}

// The atlases are encoded on the arena's threads: the folder must not depend on how many.
TEST(WorldDatabase, TheGalleryFromADatabaseDoesNotDependOnTheThreadCount) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::generated_world(150, 80, 16));
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                       "--db", db.string(), "--quiet"})
                .status,
            0);
  for (const char* threads : {"1", "2"}) {
    const auto r = run_world({"--db", db.string(), "--gallery", (dir.path() / fmt::format("g{}", threads)).string(),
                              "--threads", threads, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Two atlases at least, so that both threads had one to encode.
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "g1/pictures/1.png"));
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "g1")) {
    if (!e.is_regular_file()) continue;
    const auto relative = std::filesystem::relative(e.path(), dir.path() / "g1");
    ++files;
    EXPECT_EQ(world_test::read_bytes(e.path()), world_test::read_bytes(dir.path() / "g2" / relative))
        << relative;
  }
  std::size_t files2 = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "g2"))
    files2 += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, files2);
  EXPECT_GT(files, 80u);  // a preview per decoded surface among them

  // The run makes the atlases while it reads the rest of the rows; the same rows loaded whole
  // and written at once give the same folder.
  auto reader = worlddb::WorldDbReader::open(db, {.thumbnails = true});
  ASSERT_TRUE(reader.has_value()) << tools::format_report(reader.error());
  auto input = gallery::gallery_input(reader->world);
  ASSERT_TRUE(input.has_value()) << tools::format_report(input.error());
  input->previews = [&](const worlddb::PreviewVisit& visit) { return reader->each_preview(visit); };
  const auto whole = dir.path() / "whole";
  ASSERT_TRUE(test_support::write_gallery(*input, whole).has_value());
  std::size_t same = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(whole)) {
    if (!e.is_regular_file()) continue;
    const auto relative = std::filesystem::relative(e.path(), whole);
    ++same;
    EXPECT_EQ(world_test::read_bytes(e.path()), world_test::read_bytes(dir.path() / "g2" / relative))
        << relative;
  }
  EXPECT_EQ(same, files);
}

// A thumbnail that does not decode to the run's tile ends the gallery before it is put in
// place, naming the first such surface by id whichever atlas met it first.
TEST(WorldDatabase, AThumbnailThatIsNotATileIsRefused) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::generated_world(150, 80, 16));
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                       "--db", db.string(), "--quiet", "--tile", "5"})
                .status,
            0);
  const std::string first = query(db, "SELECT printf('0x%08X', min(surface)) FROM thumbnail").at(0).at(0);
  const std::string last = query(db, "SELECT printf('0x%08X', max(surface)) FROM thumbnail").at(0).at(0);
  struct Case {
    const char* change;
    std::string says;
  };
  const Case cases[] = {
      {"UPDATE run SET tile = 6", fmt::format("surface {}: thumbnail of 5 x 5 pixels, not 6 x 6\n", first)},
      {"UPDATE thumbnail SET png = x'89504E47' WHERE surface = (SELECT max(surface) FROM thumbnail)",
       fmt::format("surface {}: ", last)},
  };
  for (const auto& c : cases) {
    const auto changed = dir.path() / "changed.db";
    std::filesystem::copy_file(db, changed, std::filesystem::copy_options::overwrite_existing);
    checked_sqlite::Db(changed.string(), SQLITE_OPEN_READWRITE).exec(c.change);
    for (const char* threads : {"1", "2"}) {
      const auto r = run_world({"--db", changed.string(), "--gallery", (dir.path() / "g").string(), "--threads",
                                threads, "--quiet"});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err.rfind("Error: read thumbnails\n\nCaused by:\n    " + c.says, 0), 0u) << c.change << "\n" << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "g"));
    }
  }
  EXPECT_EQ(world_test::files_in(dir.path()).count("g"), 0u);
}

// The larger views are read through the loader's own connection: a database put in place of
// the file meanwhile (as a new run does) is not mixed into the gallery of the one loaded.
TEST(WorldDatabase, TheLargerViewsComeFromTheDatabaseLoaded) {
  TempDir dir;
  const auto small = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", small.portal.string(), "--cell-dat", small.cell.string(), "--db",
                       db.string(), "--quiet"})
                .status,
            0);
  TempDir other_dir;
  const auto large = world_test::write_world(other_dir, world_test::generated_world(40, 20, 8));
  const auto other = other_dir.path() / "other.db";
  ASSERT_EQ(run_world({"--portal-dat", large.portal.string(), "--cell-dat", large.cell.string(), "--db",
                       other.string(), "--quiet"})
                .status,
            0);
  auto reader = worlddb::WorldDbReader::open(db);
  ASSERT_TRUE(reader.has_value()) << tools::format_report(reader.error());
  std::filesystem::rename(other, db);
  std::vector<std::uint32_t> seen;
  ASSERT_TRUE(reader
                  ->each_preview([&](std::uint32_t id, std::span<const std::uint8_t>) -> std::expected<void, std::vector<std::string>> {
                    seen.push_back(id);
                    return {};
                  })
                  .has_value());
  std::vector<std::uint32_t> decoded;
  for (const auto& s : reader->world.surfaces)
    if (s.decoded()) decoded.push_back(s.id);
  EXPECT_EQ(seen, decoded);
  EXPECT_EQ(seen.size(), 6u);
}

TEST(WorldDatabase, TheGalleryIsWrittenAgainFromTheDatabaseAlone) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(),
                       "--db", db.string(), "--gallery", (dir.path() / "g1").string()})
                .status,
            0);
  // The archives are gone: the database is enough.
  std::filesystem::remove(paths.portal);
  std::filesystem::remove(paths.cell);
  const auto again = run_world({"--db", db.string(), "--gallery", (dir.path() / "g2").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("Wrote gallery: "), std::string::npos) << again.err;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "g1")) {
    if (!e.is_regular_file()) continue;
    const auto relative = std::filesystem::relative(e.path(), dir.path() / "g1");
    names.push_back(relative.string());
    EXPECT_EQ(world_test::read_bytes(e.path()), world_test::read_bytes(dir.path() / "g2" / relative))
        << relative;
  }
  EXPECT_GT(names.size(), 5u);

  // Without the archives only the gallery can be written; an archive alone is not enough.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"--db", db.string()}, 2, "error: --portal-dat is required"},
      {{"--db", db.string(), "--portal-dat", "p.dat", "--gallery", "g"}, 2, "error: --cell-dat is required"},
      {{"--db", db.string(), "--gallery", "g", "--docs", "d"}, 2, "--docs needs the archives"},
      // An unknown option is named before anything else is said, with the nearest known one.
      {{"--database", db.string(), "--gallery", "g"}, 2, "error: unknown option --database; did you mean --db?\n"},
      {{"--db", db.string(), "--portal", "p.dat", "--cell-dat", "c.dat"}, 2,
       "error: unknown option --portal; did you mean --portal-dat?\n"},
      {{"--db", db.string(), "--gallery=g", "--zoom", "8"}, 2, "error: unknown option --zoom\n"},
      {{"--db", (dir.path() / "none.db").string(), "--gallery", (dir.path() / "g3").string()}, 1,
       fmt::format("Error: read database {}\n\nCaused by:\n    No such file or directory\n",
                   (dir.path() / "none.db").string())},
  };
  for (const auto& c : cases) {
    const auto run = run_world(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.says << "\n---\n" << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "g3"));
}

TEST(WorldDatabase, WhatEachSurfaceIsMadeOfAndTheRuleThatSortedIt) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                       db.string()})
                .status,
            0);
  EXPECT_EQ(query(db,
                  "SELECT did, iif(texture_list IS NULL, NULL, printf('0x%08X', texture_list)), "
                  "iif(texture IS NULL, NULL, printf('0x%08X', texture)), "
                  "iif(palette IS NULL, NULL, printf('0x%08X', palette)), format, texture_width, texture_height, texture_bytes, "
                  "rule, category FROM surface WHERE did IN ('0x08000001', '0x08000002', '0x08000012', "
                  "'0x08000013', '0x08000020', '0x08000021', '0x08000022', '0x08000024') ORDER BY id"),
            (Rows{{"0x08000001", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "12", "Generic"},
                  {"0x08000002", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "2", "Water"},
                  {"0x08000012", "0x05000012", "0x06000012", "0x04000001", "P8", "2", "2", "4", "3", "Foliage"},
                  {"0x08000013", "0x05000013", "0x06000013", "NULL", "DXT1", "5", "3", "16", "12", "Generic"},
                  // Failed: the chain as far as it was read.
                  {"0x08000020", "0x05000020", "0x06000020", "0x0400DEAD", "P8", "2", "2", "4", "NULL", "NULL"},
                  {"0x08000021", "0x05000021", "0x06000021", "NULL", "R5G6B5", "2", "2", "8", "NULL", "NULL"},
                  {"0x08000022", "0x05000022", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
                  {"0x08000024", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}}));
}

TEST(WorldDatabase, IdenticalPicturesAndSurfacesNoLandblockReaches) {
  TempDir dir;
  world_test::WorldFiles w = world_test::small_world();
  // 0x08000041 is 0x08000001's colour; 0x08000042 decodes 0x08000010's texture list; 0x08000040
  // is in the archive but placed by nothing.
  w.portal.push_back({0x08000040, writer::encode_surface(writer::solid_surface(0xFF000000, 0)), false, 0});
  w.portal.push_back({0x08000041, writer::encode_surface(writer::solid_surface(0xFF8040C0, 0x40)), false, 0});
  w.portal.push_back({0x08000042, writer::encode_surface(writer::textured_surface(0x05000010, 0x2)), false, 0});
  w.portal.push_back({0x01000007, test_support::mesh_bytes(0x01000007, {0x08000041, 0x08000042}), false, 0});
  for (auto& f : w.cell) {
    if (f.id == 0x0200FFFE) f.data = test_support::landblock_bytes({0x01000003, 0x01000007}, {0x02000001});
  }
  const auto paths = world_test::write_world(dir, std::move(w));
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                       db.string()})
                .status,
            0);
  const auto f1 = query(db, "SELECT fingerprint FROM surface WHERE did = '0x08000001'")[0][0];
  const auto f10 = query(db, "SELECT fingerprint FROM surface WHERE did = '0x08000010'")[0][0];
  EXPECT_EQ(query(db, "SELECT fingerprint, surfaces, dids FROM same_pixels"),
            (Rows{{f1, "2", R"(["0x08000001","0x08000041"])"}, {f10, "2", R"(["0x08000010","0x08000042"])"}}));
  EXPECT_EQ(query(db, "SELECT id, did FROM unreached_surface"),
            (Rows{{std::to_string(0x08000040), "0x08000040"}}));
  // Listed keys: the surfaces only other landblocks reach are unreached too.
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                       db.string(), "--landblocks", "0x0200"})
                .status,
            0);
  EXPECT_EQ(query(db, "SELECT count(*) FROM unreached_surface WHERE did IN ('0x08000040', '0x08000013')"),
            (Rows{{"2"}}));
}

// A load asked to stop (a Ctrl-C while a gallery is written from the database) ends early,
// saying so, rather than reading hundreds of megabytes of thumbnails first.
TEST(WorldDatabase, ALoadEndsEarlyWhenAskedToStop) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "w.db";
  ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db", db.string()})
                .status,
            0);
  std::atomic<bool> stop{false};
  ASSERT_TRUE(worlddb::load_world_db(db, {.thumbnails = true, .stop = &stop}));
  stop = true;
  const auto stopped = worlddb::load_world_db(db, {.thumbnails = true, .stop = &stop});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().causes.back(), "interrupted");
}

// The histogram table is written from the run's memory; counted again here from the pairs and
// the surfaces' final categories, it must agree row for row, and each landblock's rows add up
// to its decoded surfaces.
TEST(WorldDatabase, TheCategoryHistogramAgreesWithTheLandblocksAndSurfaces) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::generated_world(120, 90, 8));
  const auto db = dir.path() / "w.db";
  const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                            db.string(), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Rows table = query(db, "SELECT landblock, hex, category, surfaces FROM landblock_category "
                               "ORDER BY landblock, category");
  EXPECT_EQ(table, query(db, "SELECT l.key, l.hex, s.category, count(*) FROM landblock l "
                             "JOIN landblock_surface j ON j.landblock = l.key JOIN surface s ON s.id = j.surface "
                             "WHERE s.category IS NOT NULL GROUP BY l.key, s.category "
                             "ORDER BY l.key, s.category"));
  EXPECT_GT(std::stoi(query(db, "SELECT count(DISTINCT category) FROM landblock_category")[0][0]), 3);
  EXPECT_EQ(query(db, "SELECT count(*) FROM landblock l WHERE decoded != "
                      "(SELECT coalesce(sum(surfaces), 0) FROM landblock_category c WHERE c.landblock = l.key)"),
            (Rows{{"0"}}));
  EXPECT_GT(table.size(), 120u);
}

// Each landblock's pixels (the sum over the decoded surfaces it uses), written from the run's
// memory, agree with the pairs joined to the surfaces; failed surfaces count nothing.
TEST(WorldDatabase, EachLandblocksPixelsAreItsDecodedSurfacesPixels) {
  TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::small_world());
  const auto db = dir.path() / "w.db";
  const auto r = run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                            db.string(), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Rows pixels = query(db, "SELECT key, pixels FROM landblock ORDER BY key");
  EXPECT_EQ(pixels, query(db, "SELECT l.key, coalesce(sum(s.width * s.height), 0) FROM landblock l "
                              "LEFT JOIN landblock_surface j ON j.landblock = l.key LEFT JOIN surface s ON s.id = j.surface "
                              "AND s.category IS NOT NULL GROUP BY l.key ORDER BY l.key"));
  // The small world's surfaces are of several sizes, and 0x0101 uses decoded ones.
  EXPECT_EQ(query(db, "SELECT pixels > 0 FROM landblock WHERE key = 257"), (Rows{{"1"}}));
}

}  // namespace

// The users' pairs, from which the landblock–surface pairs are read, answer every view and the
// README's questions exactly as the earlier layouts did (the pairs as a table of their own,
// version 3; the JSON lists, version 2), on the small world and on a generated one: the same
// database rewritten in each layout (its tables and views) is the reference.
TEST(WorldDatabase, ThePairTablesAnswerAsTheListsDid) {
  const std::string queries[] = {
      "SELECT * FROM landblock_surface ORDER BY landblock, surface",
      "SELECT * FROM surface_landblock ORDER BY surface, landblock",
      "SELECT * FROM surface_user ORDER BY surface, user_kind, user",
      "SELECT * FROM user_surface ORDER BY user, user_kind, surface",
      "SELECT hex FROM surface_landblock WHERE did = '0x08000010' ORDER BY landblock",
      "SELECT user_kind, user_hex FROM surface_user WHERE did = '0x08000010' ORDER BY user_kind, user",
      "SELECT did FROM user_surface WHERE user = 0x01000001 AND user_kind = 'mesh' ORDER BY surface",
      "SELECT count(*) FROM landblock_surface ls JOIN surface s ON s.id = ls.surface WHERE s.category = 'Lava'",
      "SELECT s.category, count(*) FROM landblock_surface ls JOIN surface s ON s.id = ls.surface "
      "GROUP BY s.category ORDER BY s.category",
      "SELECT l.key, coalesce(sum(s.width * s.height), 0) FROM landblock l LEFT JOIN landblock_surface ls "
      "ON ls.landblock = l.key LEFT JOIN surface s ON s.id = ls.surface AND s.category IS NOT NULL "
      "GROUP BY l.key ORDER BY l.key",
      "SELECT DISTINCT ls.hex FROM landblock_surface ls JOIN surface s ON s.id = ls.surface "
      "WHERE s.category = (SELECT max(category) FROM surface) ORDER BY ls.landblock",
      // Filtered by landblock (a landblock's own row and its cells' range), and through keys.
      "SELECT s.did, s.category FROM landblock_surface ls JOIN surface s ON s.id = ls.surface "
      "WHERE ls.landblock = (SELECT key FROM landblock ORDER BY surfaces DESC, key LIMIT 1) ORDER BY s.id",
      "SELECT landblock, hex, surface FROM landblock_surface WHERE landblock IN (SELECT key FROM landblock LIMIT 3) "
      "ORDER BY landblock, surface",
      "SELECT landblock FROM landblock_surface WHERE surface = (SELECT min(id) FROM surface) ORDER BY landblock",
      "SELECT s.category, count(*) FROM landblock_uses u JOIN surface s ON s.id = u.surface "
      "GROUP BY s.category ORDER BY s.category",
      "SELECT u.did, s.category FROM user_surface u JOIN surface s ON s.id = u.surface "
      "WHERE u.user = (SELECT min(user) FROM user_surface WHERE user_kind = 'cell') ORDER BY u.surface",
      "SELECT user_kind, count(*) FROM surface_user u JOIN surface s ON s.id = u.surface "
      "WHERE s.category IS NOT NULL GROUP BY user_kind ORDER BY user_kind",
  };
  for (const bool generated : {false, true}) {
    TempDir dir;
    const auto paths = world_test::write_world(
        dir, generated ? world_test::generated_world(120, 90, 8) : world_test::small_world());
    const auto db = dir.path() / "w.db";
    const auto v2 = dir.path() / "v2.db";
    const auto v3 = dir.path() / "v3.db";
    ASSERT_EQ(run_world({"--portal-dat", paths.portal.string(), "--cell-dat", paths.cell.string(), "--db",
                         db.string(), "--quiet"})
                  .status,
              0);
    std::filesystem::copy_file(db, v2);
    world_test::rewrite_as_version_2(v2);
    ASSERT_EQ(query(v2, "SELECT count(*) FROM pragma_table_info('landblock') WHERE name = 'surface_ids'"),
              (Rows{{"1"}}));
    std::filesystem::copy_file(db, v3);
    world_test::rewrite_as_version_3(v3);
    ASSERT_EQ(query(v3, "SELECT type FROM sqlite_schema WHERE name = 'landblock_uses'"), (Rows{{"table"}}));
    for (const std::string& sql : queries) {
      const Rows answer = query(db, sql);
      EXPECT_EQ(answer, query(v3, sql)) << sql;
      if (sql.find("landblock_uses") == std::string::npos) {  // version 2 had no such table
        EXPECT_EQ(answer, query(v2, sql)) << sql;
      }
      EXPECT_FALSE(answer.empty()) << sql;
    }
    EXPECT_GT(std::stoi(query(db, "SELECT count(*) FROM landblock_uses")[0][0]), generated ? 500 : 10);
    // The README's count of each category's uses, from the surfaces' counts of their pairs.
    EXPECT_EQ(query(db, "SELECT category, sum(landblocks) FROM surface GROUP BY category "
                        "HAVING sum(landblocks) > 0 ORDER BY category"),
              query(db, "SELECT s.category, count(*) FROM landblock_uses u JOIN surface s ON s.id = u.surface "
                        "GROUP BY s.category ORDER BY s.category"));
  }
}
