#pragma once
// Models read once per id for the whole run, shared by every worker. What a model
// contributes does not depend on who reads it or when, so the first reader's result serves all.

#include <tbb/concurrent_unordered_map.h>

#include <cstdint>

#include "audit/discovery.hpp"

namespace world {

class ModelCache {
 public:
  explicit ModelCache(const dat::DatDatabase& portal) : portal_(portal) {}

  // Elements are never moved or erased, so the reference stays valid for the cache's life.
  const tools::ModelSurfaces& surfaces_of(std::uint32_t model_id);

  // Every model read, in no particular order: only once no worker reads through the cache.
  template <class Visit>
  void for_each(Visit visit) const {
    for (const auto& [id, model] : models_) visit(id, model);
  }

 private:
  const dat::DatDatabase& portal_;
  tbb::concurrent_unordered_map<std::uint32_t, tools::ModelSurfaces> models_;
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
