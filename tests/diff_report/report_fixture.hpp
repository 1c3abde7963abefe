#pragma once
// Two small worlds and their comparison built by hand, with every kind of change: the input
// of the report's browser test and of its writer's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "worlddb/world_db.hpp"
#include "diff/world_diff.hpp"

namespace diff_fixture {

inline constexpr std::uint32_t kTile = 12;

struct Fixture {
  worlddb::WorldDb old_db;
  worlddb::WorldDb new_db;
  diff::WorldDiff diff;
  // The pixels (y * tile + x) where the old and new thumbnails differ, per surface id
  // whose change includes pixels.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> differing;
};

// `extra` more surfaces with changed pixels (ids from 0x0A000000), to measure the page at
// the size of a large comparison.
Fixture make_fixture(std::uint32_t extra = 0);

// What check_report.py holds the page to, derived from the fixture's own values (the
// thumbnails' edge from the new run).
std::string expectations_json(const Fixture& f);

}  // namespace diff_fixture
