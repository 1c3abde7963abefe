#include "world/model_cache.hpp"

#include <memory>

namespace world {

ModelCache::~ModelCache() {
  for (auto& slot : slots_) delete slot.load(std::memory_order_relaxed);
}

const tools::ModelSurfaces& ModelCache::surfaces_of(std::uint32_t model_id) {
  const auto entry = portal_.files.find(model_id);
  if (entry == portal_.files.end()) {
    if (auto it = absent_.find(model_id); it != absent_.end()) return it->second;
    auto [it, inserted] = absent_.emplace(model_id, tools::read_model_surfaces(portal_, model_id));
    return it->second;
  }
  std::atomic<tools::ModelSurfaces*>& slot = slots_[static_cast<std::size_t>(entry - portal_.files.begin())];
  if (const tools::ModelSurfaces* model = slot.load(std::memory_order_acquire)) return *model;
  // Two workers may read the same model at once; both results are equal and the first one
  // stored is kept.
  auto read = std::make_unique<tools::ModelSurfaces>(tools::read_model_surfaces(portal_, model_id));
  tools::ModelSurfaces* stored = nullptr;
  if (slot.compare_exchange_strong(stored, read.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *read.release();
  return *stored;
}

}  // namespace world
