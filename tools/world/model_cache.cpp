#include "world/model_cache.hpp"

namespace world {

const tools::ModelSurfaces& ModelCache::surfaces_of(std::uint32_t model_id) {
  if (auto it = models_.find(model_id); it != models_.end()) return it->second;
  // Two workers may read the same model at once; both results are equal and the first
  // insert is kept.
  auto [it, inserted] = models_.emplace(model_id, tools::read_model_surfaces(portal_, model_id));
  return it->second;
}

}  // namespace world
