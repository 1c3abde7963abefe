#pragma once
// The directory walk behind DatDatabase::open (directory.cpp): from the header's root node
// into the file map. Internal to the library; the archive's public header shows none of it.

#include <cstdint>
#include <unordered_set>

#include "dat/database.hpp"

namespace dat::detail {

struct DirectoryWalk {
  // Pre-order walk from the header's root_offset into the archive's file map.
  [[nodiscard]] static DatResult<void> run(DatDatabase& db);

 private:
  // Reads the node at `offset` (at tree level `level`, the root being 1) and its subtree.
  // Stops early and sets `shared` when it meets an offset already in `seen`, for run() to
  // finish with the walk that handles shared nodes.
  [[nodiscard]] static DatResult<void> read_node(DatDatabase& db, std::uint32_t offset, unsigned level,
                                   std::unordered_set<std::uint32_t>& seen, bool& shared);
};

}  // namespace dat::detail
