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

// Both sides as plain numbers; the database formats each list as it inserts it (millions of
// pairs as millions of small strings would cost more memory than the lists themselves).
struct UserLists {
  // Per kind, each surface's users (ids; keys for landblocks), ascending: surface s (as
  // WorldAudit::surfaces) has of_surface[k][start[k][s] .. start[k][s + 1]).
  std::array<std::vector<std::uint32_t>, worlddb::kUserKinds> start;
  std::array<std::vector<std::uint32_t>, worlddb::kUserKinds> of_surface;
  // Every user that brings in at least one surface, with those surfaces (indexes into
  // WorldAudit::surfaces, ascending; they point into the audit), in the order of the user
  // table's key: by id, then by kind name.
  struct OfUser {
    std::uint32_t user = 0;
    worlddb::UserKind kind{};
    std::span<const std::uint32_t> surfaces;
  };
  std::vector<OfUser> of_user;

  std::span<const std::uint32_t> users_of(std::size_t surface, worlddb::UserKind kind) const {
    const auto k = static_cast<std::size_t>(kind);
    return std::span<const std::uint32_t>(of_surface[k]).subspan(start[k][surface],
                                                                  start[k][surface + 1] - start[k][surface]);
  }
};

// Both sides of the users that discovery found.
UserLists user_lists(const Discovered& found);

}  // namespace world
