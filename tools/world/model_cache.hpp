#pragma once
// Models read once per id for the whole run, shared by every worker. What a model
// contributes does not depend on who reads it or when, so the first reader's result serves all.

#include <tbb/concurrent_unordered_map.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audit/discovery.hpp"

namespace world {

class ModelCache {
 public:
  explicit ModelCache(const dat::DatDatabase& portal) : portal_(portal), slots_(portal.files.size()) {}
  ModelCache(const ModelCache&) = delete;
  ModelCache& operator=(const ModelCache&) = delete;
  ~ModelCache();

  // Elements are never moved or erased, so the reference stays valid for the cache's life.
  const tools::ModelSurfaces& surfaces_of(std::uint32_t model_id);

  // Every model read, in no particular order: only once no worker reads through the cache.
  template <class Visit>
  void for_each(Visit visit) const {
    const auto* entries = portal_.files.begin();
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (const tools::ModelSurfaces* model = slots_[i].load(std::memory_order_acquire)) visit(entries[i].first, *model);
    for (const auto& [id, model] : absent_) visit(id, model);
  }

 private:
  const dat::DatDatabase& portal_;
  // One slot per entry of the portal archive's file map, by its place there: the map's own
  // lookup finds a model read before, with no second hash table on the way (millions of
  // lookups, one per model placed). Filled once, by whoever read the model first.
  std::vector<std::atomic<tools::ModelSurfaces*>> slots_;
  // Ids the archive does not hold (what reading them says is kept all the same).
  tbb::concurrent_unordered_map<std::uint32_t, tools::ModelSurfaces> absent_;
};

// The discovery's view of the shared cache.
class CachedModels final : public tools::ModelSource {
 public:
  explicit CachedModels(ModelCache& cache) : cache_(cache) {}
  const tools::ModelSurfaces& surfaces_of(std::uint32_t model_id) override {
    return cache_.surfaces_of(model_id);
  }

 private:
  ModelCache& cache_;
};

}  // namespace world
