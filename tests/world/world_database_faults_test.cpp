// The database writer on a file layer that fails on purpose: whichever write (or read) fails,
// the write ends there, with no further write, reported under the database's name with
// SQLite's reason; the staged file is removed and the previous database left as it was.

#include <gtest/gtest.h>

#include <fstream>

#include "world/cell_index.hpp"
#include "dat/database.hpp"
#include "tests/support/faulty_vfs.hpp"
#include "run/staged_outputs.hpp"
#include "tests/support/run_tool.hpp"
#include "world/world_audit.hpp"
#include "tests/world/world_commands.hpp"
#include "world/world_database.hpp"
#include "tests/support/whole_database.hpp"
#include "tests/world/world_fixture.hpp"

namespace {

using test_support::FaultyVfs;

struct Case {
  const char* name;
  FaultyVfs::Plan plan;
  const char* reason;
};

TEST(WorldDatabaseFaults, AFailingWriteOrReadEndsTheWriteAndIsReported) {
  test_support::TempDir dir;
  const auto paths = world_test::write_world(dir, world_test::generated_world(300, 60, 16));
  auto portal = dat::DatDatabase::open(paths.portal);
  auto cell = dat::DatDatabase::open(paths.cell);
  ASSERT_TRUE(portal && cell);
  const world::CellIndex index(*cell);
  const auto keys = index.keys();
  const std::atomic<bool> stop{false};
  // The writer releases the thumbnails it stores: each write gets an audit of its own.
  const auto audit = [&] {
    world::WorldProgress progress;
    return world::audit_world(*portal, *cell, index, keys, {.thumbnail_tile = 8}, progress, stop);
  };
  const auto target = dir.path() / "out" / "w.db";
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target) << "the previous database";
  const world::RunInfo info;

  // A clean write, to know how many calls there are.
  int writes = 0, reads = 0;
  {
    FaultyVfs counting({});
    tools::StagedOutputs outputs;
    auto file = outputs.add_file(target, world::database_context(target));
    ASSERT_TRUE(file);
    auto a = audit();
    ASSERT_TRUE(test_support::write_world_database(*file, target, info, a, stop));
    writes = counting.writes();
    reads = counting.reads();
  }
  ASSERT_GT(writes, 10);

  std::vector<Case> cases = {
      {"the first write, disk full", {.fail_write_at = 1}, "database or disk is full"},
      {"a middle write, disk full", {.fail_write_at = writes / 2}, "database or disk is full"},
      {"the last write, disk full", {.fail_write_at = writes}, "database or disk is full"},
      {"a middle write, I/O error", {.fail_write_at = writes / 3, .write_error = SQLITE_IOERR_WRITE}, "disk I/O error"},
  };
  if (reads > 0) cases.push_back({"the first read", {.fail_read_at = 1}, "disk I/O error"});
  for (const Case& c : cases) {
    FaultyVfs vfs(c.plan);
    {
      tools::StagedOutputs outputs;
      auto file = outputs.add_file(target, world::database_context(target));
      ASSERT_TRUE(file);
      auto a = audit();
      const auto written = test_support::write_world_database(*file, target, info, a, stop);
      ASSERT_FALSE(written) << c.name;
      EXPECT_EQ(written.error().message, "write database " + target.string()) << c.name;
      ASSERT_FALSE(written.error().causes.empty());
      EXPECT_NE(written.error().causes.back().find(c.reason), std::string::npos)
          << c.name << ": " << written.error().causes.back();
      EXPECT_EQ(vfs.writes_after_failure(), 0) << c.name;
    }
    EXPECT_EQ(world_test::files_in(target.parent_path()), (std::set<std::string>{"w.db"})) << c.name;
    EXPECT_EQ(world_test::read_bytes(target), "the previous database") << c.name;
  }
}

}  // namespace
