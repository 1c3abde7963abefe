#include "user_lists.hpp"

#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>

#include "json_list.hpp"
#include "parallel.hpp"

namespace world {

namespace {

using worlddb::UserKind;

constexpr std::size_t kind_index(UserKind kind) { return static_cast<std::size_t>(kind); }

// A user's surfaces: indexes into WorldAudit::surfaces, ascending.
struct UserEntry {
  std::uint32_t user;
  UserKind kind;
  std::span<const std::uint32_t> surfaces;
};

// The kinds in the order of their names, as the user table's key sorts them.
constexpr std::uint8_t name_rank(UserKind kind) {
  switch (kind) {
    case UserKind::Cell: return 0;
    case UserKind::Landblock: return 1;
    case UserKind::Mesh: return 2;
    case UserKind::Setup: return 3;
  }
  return 4;
}

// Calls visit(user, surfaces) for every user of one kind, ascending user.
template <class Visit>
void each_user(const WorldAudit& audit, UserKind kind, Visit visit) {
  switch (kind) {
    case UserKind::Mesh:
      for (const ModelUse& m : audit.meshes) visit(m.id, std::span<const std::uint32_t>(m.surfaces));
      return;
    case UserKind::Setup:
      for (const ModelUse& m : audit.setups) visit(m.id, std::span<const std::uint32_t>(m.surfaces));
      return;
    case UserKind::Cell:
      for (const LandblockAudit& l : audit.landblocks) {
        const std::span<const std::uint32_t> all(l.uses.cell_surfaces);
        std::uint32_t begin = 0;
        for (const auto& c : l.uses.cells) {
          if (c.end > begin) visit(c.id, all.subspan(begin, c.end - begin));
          begin = c.end;
        }
      }
      return;
    case UserKind::Landblock:
      for (const LandblockAudit& l : audit.landblocks) {
        if (!l.uses.placed_surfaces.empty())
          visit(std::uint32_t{l.key}, std::span<const std::uint32_t>(l.uses.placed_surfaces));
      }
      return;
  }
}

constexpr UserKind kKinds[] = {UserKind::Mesh, UserKind::Setup, UserKind::Cell, UserKind::Landblock};

}  // namespace

UserLists user_lists(const WorldAudit& audit) {
  UserLists lists;
  const std::size_t surfaces = audit.surfaces.size();

  // Surface side: each kind's users are visited in ascending order, so every list comes out
  // ascending.
  std::array<std::vector<std::vector<std::uint32_t>>, worlddb::kUserKinds> users;
  const auto invert = [&](UserKind kind) {
    auto& of = users[kind_index(kind)];
    of.resize(surfaces);
    each_user(audit, kind, [&](std::uint32_t user, std::span<const std::uint32_t> list) {
      for (const std::uint32_t s : list) of[s].push_back(user);
    });
  };
  tbb::parallel_invoke([&] { invert(UserKind::Cell); },
                       [&] {
                         invert(UserKind::Mesh);
                         invert(UserKind::Setup);
                         invert(UserKind::Landblock);
                       });
  lists.of_surface.resize(surfaces);
  const auto same = [](std::uint32_t v) { return v; };
  parallel_for_each_index(surfaces, 16, [&](std::size_t s) {
    UserLists::OfSurface& out = lists.of_surface[s];
    for (std::size_t k = 0; k < worlddb::kUserKinds; ++k) {
      std::vector<std::uint32_t>& list = users[k][s];
      out.count[k] = static_cast<std::uint32_t>(list.size());
      append_json_list(out.all[k], list, same);
      append_json_list(out.first[k],
                       std::span<const std::uint32_t>(list).first(std::min(list.size(), worlddb::kFirstUsers)),
                       same);
      std::vector<std::uint32_t>().swap(list);
    }
  });

  // User side.
  std::vector<UserEntry> entries;
  for (const UserKind kind : kKinds) {
    each_user(audit, kind, [&](std::uint32_t user, std::span<const std::uint32_t> list) {
      entries.push_back(UserEntry{user, kind, list});
    });
  }
  tbb::parallel_sort(entries.begin(), entries.end(), [](const UserEntry& a, const UserEntry& b) {
    return a.user != b.user ? a.user < b.user : name_rank(a.kind) < name_rank(b.kind);
  });
  lists.of_user.resize(entries.size());
  parallel_for_each_index(entries.size(), 1024, [&](std::size_t i) {
    UserLists::OfUser& out = lists.of_user[i];
    out.user = entries[i].user;
    out.kind = entries[i].kind;
    append_json_list(out.surface_ids, entries[i].surfaces,
                     [&](std::uint32_t s) { return audit.surfaces[s].id; });
  });
  return lists;
}

}  // namespace world
