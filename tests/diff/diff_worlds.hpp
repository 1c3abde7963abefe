#pragma once
// Two versions of a small world for the comparison's tests, and running the commands on them.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_tool.hpp"
#include "tests/world/world_fixture.hpp"

namespace diff_test {

// The hand-made world of the world tests, patched; every change below is one the comparison
// must report:
//   0x08000010  its texture repainted (one byte);
//   0x08000002  surface type 0x10 -> 0x00: no longer water, another category;
//   0x08000012  its palette removed: fails;
//   0x08000020  the palette it lacked added: decodes;
//   0x08000022  its empty texture list now names a missing texture: another reason;
//   0x08000013  no longer placed (the cell that listed it lists another surface): removed;
//   0x08000030  a new solid surface, placed by the new landblock 0x0300, which also places
//               0x08000002;
//   0x0104      removed (its files dropped);
//   0x0102      its landblock record names the missing mesh 0x01000098 instead of 0x01000099.
world_test::WorldFiles patched_small_world();

inline test_support::ToolRun run_diff(const std::vector<std::string>& args) {
  return test_support::run_binary(QV_DIFF_BINARY, args);
}

inline test_support::ToolRun run_world(const std::vector<std::string>& args) {
  return test_support::run_binary(QV_WORLD_BINARY, args);
}

// Audits a world into `db` with quorvane-world; fails the test when the run fails.
void audit_into(const world_test::WorldPaths& paths, const std::filesystem::path& db,
                const std::vector<std::string>& extra = {});

}  // namespace diff_test
