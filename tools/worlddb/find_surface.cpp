#include <algorithm>

#include "world_db.hpp"

namespace worlddb {

std::optional<std::size_t> find_surface(const WorldDb& db, std::uint32_t id) {
  const auto it = std::lower_bound(db.surfaces.begin(), db.surfaces.end(), id,
                                   [](const SurfaceRow& s, std::uint32_t v) { return s.id < v; });
  if (it == db.surfaces.end() || it->id != id) return std::nullopt;
  return static_cast<std::size_t>(it - db.surfaces.begin());
}

}  // namespace worlddb
