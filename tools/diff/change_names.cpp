/*
 * Gives each surface and landblock change kind its fixed name by indexing a table with the enum's
 * value. Each table must therefore list its names in the enum's declaration order and hold exactly
 * kSurfaceChangeKinds or kLandblockChangeKinds entries.
 */
#include <array>

#include "diff/world_diff.hpp"

namespace diff {

std::string_view change_name(SurfaceChange kind) {
  static constexpr std::array<std::string_view, kSurfaceChangeKinds> names = {
      "added", "removed", "pixels", "surface_type", "category",
      "failed", "fixed", "reason", "usage", "correction"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view change_name(LandblockChange kind) {
  static constexpr std::array<std::string_view, kLandblockChangeKinds> names = {
      "added", "removed", "surfaces", "problems"};
  return names[static_cast<std::size_t>(kind)];
}

}  // namespace diff
