/*
 * Finds a surface by id, or a correction by surface id, by binary search; both vectors must
 * already be sorted ascending by that id, as the loader reads them.
 */
#include <algorithm>

#include "worlddb/world_db.hpp"

namespace worlddb {

std::optional<std::size_t> find_surface(const WorldDb& db, std::uint32_t id) {
  const auto it = std::lower_bound(db.surfaces.begin(), db.surfaces.end(), id,
                                   [](const SurfaceRow& s, std::uint32_t v) { return s.id < v; });
  // lower_bound lands on the first id not below `id`; anything but an equal id means it is absent.
  if (it == db.surfaces.end() || it->id != id) return std::nullopt;
  return static_cast<std::size_t>(it - db.surfaces.begin());
}

const CorrectionRow* find_correction(const WorldDb& db, std::uint32_t id) {
  const auto it = std::lower_bound(db.corrections.begin(), db.corrections.end(), id,
                                   [](const CorrectionRow& c, std::uint32_t v) { return c.surface < v; });
  // Returns a pointer into `db.corrections`, which is good only while that vector is left
  // unchanged.
  return it != db.corrections.end() && it->surface == id ? &*it : nullptr;
}

}  // namespace worlddb
