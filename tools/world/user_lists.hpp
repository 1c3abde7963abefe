#pragma once
// What brings each surface in, by kind of user, as the database keeps it: one row per user and
// surface, and counts per surface and kind. The users are the meshes whose surface list holds the
// surface, the setups that have such a mesh as a part, the interior cells that list it or
// place such a model, and the landblocks whose objects or buildings place such a model.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world/world_audit.hpp"
#include "worlddb/world_db.hpp"

namespace world {

// The kinds' names, indexed by worlddb::UserKind.
inline constexpr std::array<const char*, worlddb::kUserKinds> kUserKindNames = {"mesh", "setup", "cell",
                                                                                "landblock"};

// Both sides as plain numbers: each surface's count of users per kind, and each user's
// surfaces in the order of the user table's key.
struct UserLists {
  // Per kind, how many users bring in surface s (as WorldAudit::surfaces).
  std::array<std::vector<std::uint32_t>, worlddb::kUserKinds> count;
  // Every user that brings in at least one surface, with those surfaces (indexes into
  // WorldAudit::surfaces, ascending; they point into the audit), in the order of the user
  // table's key: by id, then by kind.
  struct OfUser {
    std::uint32_t user = 0;
    worlddb::UserKind kind{};
    std::span<const std::uint32_t> surfaces;
  };
  std::vector<OfUser> of_user;

  std::uint32_t users_of(std::size_t surface, worlddb::UserKind kind) const {
    return count[static_cast<std::size_t>(kind)][surface];
  }
};

// Both sides of the users that discovery found.
UserLists user_lists(const Discovered& found);

}  // namespace world
