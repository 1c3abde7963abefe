#include <gtest/gtest.h>

#include <map>

#include "dat/database.hpp"
#include "audit/discovery.hpp"
#include "tests/support/temp_archive.hpp"
#include "tests/support/world_records.hpp"
#include "writer/archive_builder.hpp"
#include "writer/cell_records.hpp"
#include "writer/model_records.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ids = std::vector<std::uint32_t>;

using test_support::cell_bytes;
using test_support::landblock_bytes;
using test_support::mesh_bytes;
using test_support::setup_bytes;

struct World {
  test_support::TempDir dir;
  std::optional<dat::DatDatabase> portal, cell;

  World(std::map<std::uint32_t, Bytes> portal_files, std::map<std::uint32_t, Bytes> cell_files) {
    auto build = [&](const char* name, std::map<std::uint32_t, Bytes>& files, std::uint32_t block) {
      std::vector<writer::ArchiveFile> list;
      bool compress = false;
      for (auto& [id, data] : files) {
        list.push_back({id, std::move(data), compress, 0});
        compress = !compress;  // every other file stored compressed
      }
      const auto path = dir.write(name, writer::build_archive(std::move(list), {.block_size = block}));
      auto db = dat::DatDatabase::open(path);
      EXPECT_TRUE(db.has_value());
      return std::move(*db);
    };
    portal.emplace(build("portal.dat", portal_files, 1024));
    cell.emplace(build("cell.dat", cell_files, 256));
  }

  Ids discover(std::uint16_t key) {
    const auto set = tools::discover_surfaces(*cell, *portal, key);
    return Ids(set.begin(), set.end());
  }
};

std::map<std::uint32_t, Bytes> portal_models() {
  return {
      {0x01000001, mesh_bytes(0x01000001, {0x08000011, 0x08000010})},
      {0x01000002, mesh_bytes(0x01000002, {0x08000020, 0})},
      {0x01000003, mesh_bytes(0x01000003, {0x08000030})},
      {0x01000004, mesh_bytes(0x01000004, {0x08000040})},
      // A valid mesh under an id of another kind: never fetched, so never counted.
      {0x03000001, mesh_bytes(0x03000001, {0x08000099})},
      // Mesh twice, a missing part, a part that fails as a mesh, and a part under a setup id
      // that holds a mesh record (parts are read as meshes whatever their high byte).
      {0x02000001,
       setup_bytes(0x02000001, {0x01000001, 0x01000099, 0x01000001, 0x02000003, 0x02000004})},
      {0x02000002, setup_bytes(0x02000002, {0x01000003})},
      {0x02000003, Bytes{1, 2, 3}},  // unreadable as a setup or as a mesh
      {0x02000004, mesh_bytes(0x02000004, {0x08000044})},
  };
}

TEST(Discovery, ObjectsBuildingsAndCells) {
  World w(portal_models(),
          {
              {0x1234FFFE, landblock_bytes({0x02000001, 0x01000002, 0x03000001, 0x02000003, 0x01000777},
                                     {0x01000003, 0x02000002})},
              {0x12340001, cell_bytes({0x0000, 0x0123}, {0x01000004})},
              {0x1234FFFD, cell_bytes({0x0FFF})},
              {0x12340002, Bytes{9, 9}},  // unreadable cell: skipped
              {0x12340000, cell_bytes({0x0AAA})},  // never read as a cell
              {0x1234FFFF, cell_bytes({0x0BBB})},  // never read as a cell
              {0x12350001, cell_bytes({0x0CCC})},  // a neighbouring landblock
              {0x12330001, cell_bytes({0x0DDD})},
          });
  EXPECT_EQ(w.discover(0x1234),
            (Ids{0x08000000, 0x08000010, 0x08000011, 0x08000020, 0x08000030, 0x08000040,
                 0x08000044, 0x08000123, 0x08000FFF}));

  // The same landblock through the entry point that keeps what could not be read.
  tools::ArchiveModels models(*w.portal);
  const auto cells = tools::landblock_cell_ids(*w.cell, 0x1234);
  const auto found = tools::find_landblock_surfaces(*w.cell, models, 0x1234, cells);
  EXPECT_EQ(Ids(found.surfaces.begin(), found.surfaces.end()), w.discover(0x1234));
  EXPECT_TRUE(found.has_info);
  EXPECT_EQ(found.cell_files, 3u);
  EXPECT_EQ(found.cells, 2u);
  Ids problem_ids;
  for (const auto& [id, reason] : found.problems) problem_ids.push_back(id);
  EXPECT_EQ(problem_ids, (Ids{0x01000099, 0x01000777, 0x02000003, 0x03000001, 0x12340002}));
  EXPECT_EQ(found.problems.at(0x01000099),
            "mesh 0x01000099: File ID 01000099 not found in provider");
  EXPECT_EQ(found.problems.at(0x03000001), "model 0x03000001: neither a mesh nor a setup id");
  // Met first as a setup's part, so read as a mesh.
  EXPECT_TRUE(found.problems.at(0x02000003).starts_with("mesh 0x02000003: "));
  EXPECT_TRUE(found.problems.at(0x12340002).starts_with("cell 0x12340002: "));
}

// Who asked for each record that could not be read (the first asker, as the first reason), and
// who brings which surfaces in; what is found is the same with or without the record of uses.
TEST(Discovery, AskersAndUses) {
  World w(portal_models(),
          {
              {0x1234FFFE, landblock_bytes({0x02000001, 0x01000002, 0x03000001, 0x02000003, 0x01000777},
                                           {0x01000003, 0x02000002})},
              {0x12340001, cell_bytes({0x0000, 0x0123}, {0x01000004, 0x01000004})},
              {0x12340002, Bytes{9, 9}},
              {0x12340003, cell_bytes({}, {0x01000098})},
              {0x1234FFFD, cell_bytes({0x0FFF, 0x0FFF})},
          });
  tools::ArchiveModels models(*w.portal);
  const auto cells = tools::landblock_cell_ids(*w.cell, 0x1234);
  tools::LandblockUses uses;
  const auto found = tools::find_landblock_surfaces(*w.cell, models, 0x1234, cells, &uses);
  EXPECT_EQ(found.surfaces, tools::find_landblock_surfaces(*w.cell, models, 0x1234, cells).surfaces);
  EXPECT_EQ(found.asked_by, (tools::RecordAskers{
                                {0x01000098, "cell 0x12340003"},
                                {0x01000099, "landblock 0x1234 object 0, setup 0x02000001 part 1"},
                                {0x01000777, "landblock 0x1234 object 4"},
                                // Asked for again as object 3: the first asker stays.
                                {0x02000003, "landblock 0x1234 object 0, setup 0x02000001 part 3"},
                                {0x03000001, "landblock 0x1234 object 2"},
                                {0x12340002, "landblock 0x1234"},
                            }));
  EXPECT_EQ(uses.placed_surfaces, (Ids{0x08000010, 0x08000011, 0x08000020, 0x08000030, 0x08000044}));
  // Cells in the order read, each with its surfaces once; the unreadable one is not there.
  ASSERT_EQ(uses.cells.size(), 3u);
  EXPECT_EQ(uses.cells[0].id, 0x12340001u);
  EXPECT_EQ(uses.cells[1].id, 0x12340003u);
  EXPECT_EQ(uses.cells[2].id, 0x1234FFFDu);
  EXPECT_EQ(uses.cells[0].end, 3u);
  EXPECT_EQ(uses.cells[1].end, 3u);  // its model is missing: no surface
  EXPECT_EQ(uses.cells[2].end, 4u);
  EXPECT_EQ(uses.cell_surfaces, (Ids{0x08000000, 0x08000040, 0x08000123, 0x08000FFF}));

  // A setup's parts and where each part's surfaces end; a part that could not be read adds none.
  const tools::ModelSurfaces setup = tools::read_model_surfaces(*w.portal, 0x02000001);
  EXPECT_EQ(setup.parts, (Ids{0x01000001, 0x01000099, 0x01000001, 0x02000003, 0x02000004}));
  EXPECT_EQ(setup.part_ends, (Ids{2, 2, 4, 4, 5}));
  EXPECT_EQ(setup.askers, (tools::RecordAskers{{0x01000099, "setup 0x02000001 part 1"},
                                               {0x02000003, "setup 0x02000001 part 3"}}));
}

TEST(Discovery, MissingLandblockRecordStillReadsCells) {
  World w(portal_models(), {{0x0001FFFF, cell_bytes({0x0001})}, {0x00010005, cell_bytes({0x0005}, {0x02000001})}});
  EXPECT_EQ(w.discover(0x0001), (Ids{0x08000005, 0x08000010, 0x08000011, 0x08000044}));
}

TEST(Discovery, UnreadableLandblockAndNoCellsGiveEmptySet) {
  World w(portal_models(), {{0xA9B4FFFE, Bytes{1, 0, 0, 0}}, {0xA9B50001, cell_bytes({0x0001})}});
  EXPECT_TRUE(w.discover(0xA9B4).empty());
  tools::ArchiveModels models(*w.portal);
  const auto found = tools::find_landblock_surfaces(*w.cell, models, 0xA9B4, {});
  EXPECT_FALSE(found.has_info);
  ASSERT_EQ(found.problems.size(), 1u);
  EXPECT_TRUE(found.problems.begin()->second.starts_with("landblock info 0xA9B4FFFE: Binary read error: "));
}

TEST(Discovery, ModelHelpersKeepOrderAndDuplicates) {
  World w(portal_models(), {});
  EXPECT_EQ(tools::surfaces_for_setup_or_gfx(*w.portal, 0x02000001),
            (Ids{0x08000011, 0x08000010, 0x08000011, 0x08000010, 0x08000044}));
  EXPECT_EQ(tools::surfaces_for_setup_or_gfx(*w.portal, 0x01000002), (Ids{0x08000020, 0}));
  EXPECT_TRUE(tools::surfaces_for_setup_or_gfx(*w.portal, 0x03000001).empty());
  EXPECT_EQ(tools::surfaces_for_gfx(*w.portal, 0x02000004), (Ids{0x08000044}));
  EXPECT_TRUE(tools::surfaces_for_gfx(*w.portal, 0x02000003).empty());
  EXPECT_TRUE(tools::surfaces_for_gfx(*w.portal, 0x01000999).empty());
}

}  // namespace

namespace {

// A landblock that names the same large mesh over and over: the ids are gathered as met and
// compacted on the way; the set comes out the same, and holds each id once.
TEST(Discovery, RepeatedLargeModelsGiveTheSameSet) {
  Ids many;
  for (std::uint32_t i = 0; i < 40000; ++i) many.push_back(0x08000000 + (i * 7919) % 1000);
  World w({{0x01000001, mesh_bytes(0x01000001, many)}, {0x01000002, mesh_bytes(0x01000002, {0x08005000, 0})}},
          {{0x2222FFFE, landblock_bytes({0x01000001, 0x01000001, 0x01000002, 0x01000001}, {0x01000001})},
           {0x22220001, cell_bytes({0x0123}, {0x01000001, 0x01000001})}});
  Ids expected;
  for (std::uint32_t i = 0; i < 1000; ++i) expected.push_back(0x08000000 + i);
  expected.push_back(0x08005000);
  EXPECT_EQ(w.discover(0x2222), expected);  // 0x08000123 is among the first thousand
}

}  // namespace
