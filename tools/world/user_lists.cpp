/*
 * Turns what discovery found into both sides of surface use. For each kind, it counts the users of
 * every surface, and it makes one entry per user holding that user's surface list. each_user walks
 * the source list of each of the four kinds. user_lists gathers the entries and then sorts them by
 * user id, then by kind.
 */
#include "world/user_lists.hpp"

#include <algorithm>

namespace world {

namespace {

using worlddb::UserKind;

constexpr std::size_t kind_index(UserKind kind) { return static_cast<std::size_t>(kind); }

// Calls visit(user, surfaces) for every user of one kind, ascending user.
template <class Visit>
void each_user(const Discovered& found, UserKind kind, Visit visit) {
  switch (kind) {
    case UserKind::Mesh:
      for (const ModelUse& m : found.meshes) visit(m.id, std::span<const std::uint32_t>(m.surfaces));
      return;
    case UserKind::Setup:
      for (const ModelUse& m : found.setups) visit(m.id, std::span<const std::uint32_t>(m.surfaces));
      return;
    case UserKind::Cell:
      for (const LandblockAudit& l : found.landblocks) {
        const std::span<const std::uint32_t> all(l.uses.cell_surfaces);
        std::uint32_t begin = 0;
        // A landblock's cell_surfaces is one flat list, and each cell's end marks where its slice
        // stops. With ends 3, 3, 5, the cells get slices [0,3), nothing, and [3,5); the empty one
        // is skipped.
        for (const auto& c : l.uses.cells) {
          if (c.end > begin) visit(c.id, all.subspan(begin, c.end - begin));
          begin = c.end;
        }
      }
      return;
    case UserKind::Landblock:
      for (const LandblockAudit& l : found.landblocks) {
        // A landblock that places no surface has no entry.
        if (!l.uses.placed_surfaces.empty())
          visit(std::uint32_t{l.key}, std::span<const std::uint32_t>(l.uses.placed_surfaces));
      }
      return;
  }
}

constexpr UserKind kKinds[] = {UserKind::Mesh, UserKind::Setup, UserKind::Cell, UserKind::Landblock};

}  // namespace

UserLists user_lists(const Discovered& found) {
  UserLists lists;
  const std::size_t surfaces = found.surface_ids.size();
  // One thread: this runs beside the decoding of the surfaces (see world_database).
  for (const UserKind kind : kKinds) {
    std::vector<std::uint32_t>& count = lists.count[kind_index(kind)];
    // Each s must already be a position in surface_ids, not a surface id, or the count index would
    // fall outside this vector.
    count.assign(surfaces, 0);
    each_user(found, kind, [&](std::uint32_t user, std::span<const std::uint32_t> list) {
      for (const std::uint32_t s : list) ++count[s];
      // The span views found's vectors, so these entries stay valid only while those vectors do.
      lists.of_user.push_back(UserLists::OfUser{user, kind, list});
    });
  }
  std::sort(lists.of_user.begin(), lists.of_user.end(), [](const UserLists::OfUser& a, const UserLists::OfUser& b) {
    return a.user != b.user ? a.user < b.user : a.kind < b.kind;
  });
  return lists;
}

}  // namespace world
