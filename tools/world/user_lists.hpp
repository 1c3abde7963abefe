#pragma once
// What brings each surface in, by kind of user, as the database keeps it: one list per surface
// and kind, and one list per user. The users are the meshes whose surface list holds the
// surface, the setups that have such a mesh as a part, the interior cells that list it or
// place such a model, and the landblocks whose objects or buildings place such a model.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world_audit.hpp"
#include "world_db.hpp"

namespace world {

// The kinds' names, indexed by worlddb::UserKind.
inline constexpr std::array<const char*, worlddb::kUserKinds> kUserKindNames = {"mesh", "setup", "cell",
                                                                                "landblock"};

struct UserLists {
  // Per surface (as WorldAudit::surfaces) and kind: how many users, the first
  // worlddb::kFirstUsers and all of them, as JSON arrays of ids (keys for landblocks), ascending.
  struct OfSurface {
    std::array<std::uint32_t, worlddb::kUserKinds> count{};
    std::array<std::string, worlddb::kUserKinds> first;
    std::array<std::string, worlddb::kUserKinds> all;
  };
  std::vector<OfSurface> of_surface;
  // Per user that brings in at least one surface: its surface ids as a JSON array, ascending.
  // In the order of the user table's key: by id, then by kind name.
  struct OfUser {
    std::uint32_t user = 0;
    worlddb::UserKind kind{};
    std::string surface_ids;
  };
  std::vector<OfUser> of_user;
};

// Both sides, formatted in parallel.
UserLists user_lists(const WorldAudit& audit);

}  // namespace world
