#include "world/world_audit.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

#include "audit/contact_sheet.hpp"
#include "world/image_fingerprint.hpp"
#include "world/surface_pictures.hpp"
#include "world/model_cache.hpp"
#include "run/parallel.hpp"

namespace world {

namespace {

// Puts a landblock's cells in ascending id order (the file map's order usually is already).
void sort_cells(tools::LandblockUses& uses) {
  const auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
  if (std::is_sorted(uses.cells.begin(), uses.cells.end(), by_id)) return;
  struct Slice {
    std::uint32_t id, begin, end;
  };
  std::vector<Slice> slices;
  std::uint32_t begin = 0;
  for (const auto& c : uses.cells) {
    slices.push_back({c.id, begin, c.end});
    begin = c.end;
  }
  std::sort(slices.begin(), slices.end(), by_id);
  std::vector<std::uint32_t> surfaces;
  surfaces.reserve(uses.cell_surfaces.size());
  uses.cells.clear();
  for (const Slice& c : slices) {
    surfaces.insert(surfaces.end(), uses.cell_surfaces.begin() + c.begin, uses.cell_surfaces.begin() + c.end);
    uses.cells.push_back({c.id, static_cast<std::uint32_t>(surfaces.size())});
  }
  uses.cell_surfaces.swap(surfaces);
}

// The model's surfaces from `begin` to `end` as a set without 0, or nothing.
void add_model_use(std::vector<ModelUse>& to, std::uint32_t id, const std::vector<std::uint32_t>& surfaces,
                   std::size_t begin, std::size_t end) {
  std::vector<std::uint32_t> set(surfaces.begin() + static_cast<std::ptrdiff_t>(begin),
                                 surfaces.begin() + static_cast<std::ptrdiff_t>(end));
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  if (!set.empty() && set.front() == 0) set.erase(set.begin());
  if (!set.empty()) to.push_back(ModelUse{id, std::move(set)});
}

// The meshes and setups the cache holds that bring in a surface (surface ids, not yet indexes),
// ascending id. A mesh met several times (placed, or as several setups' part) was read the same
// way each time, so one of its entries is kept.
void collect_models(const ModelCache& cache, std::vector<ModelUse>& meshes, std::vector<ModelUse>& setups) {
  cache.for_each([&](std::uint32_t id, const tools::ModelSurfaces& model) {
    if (id >> 24 == 0x01) add_model_use(meshes, id, model.surfaces, 0, model.surfaces.size());
    if (id >> 24 != 0x02) return;
    add_model_use(setups, id, model.surfaces, 0, model.surfaces.size());
    std::size_t begin = 0;
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
      add_model_use(meshes, model.parts[i], model.surfaces, begin, model.part_ends[i]);
      begin = model.part_ends[i];
    }
  });
  const auto by_id = [](const ModelUse& a, const ModelUse& b) { return a.id < b.id; };
  const auto same_id = [](const ModelUse& a, const ModelUse& b) { return a.id == b.id; };
  for (auto* list : {&meshes, &setups}) {
    std::sort(list->begin(), list->end(), by_id);
    list->erase(std::unique(list->begin(), list->end(), same_id), list->end());
  }
}

// Discovery of every landblock; each slot keeps its surface ids (ascending) until they are
// turned into indexes.
std::vector<std::vector<std::uint32_t>> discover_all(const dat::DatDatabase& portal,
                                                     const dat::DatDatabase& cell,
                                                     const CellIndex& index,
                                                     std::span<const std::uint16_t> keys,
                                                     WorldAudit& audit,
                                                     WorldProgress& progress,
                                                     const std::atomic<bool>& stop) {
  ModelCache cache(portal);
  std::vector<std::vector<std::uint32_t>> ids(keys.size());
  tools::parallel_for_each_index(keys.size(), 8, [&](std::size_t i) {
    if (stop.load(std::memory_order_relaxed)) return;
    CachedModels models(cache);
    const std::uint16_t key = keys[i];
    LandblockAudit& lb = audit.landblocks[i];
    tools::LandblockSurfaces found =
        tools::find_landblock_surfaces(cell, models, key, index.cells(key), &lb.uses);
    sort_cells(lb.uses);
    // Kept until the database is written: no room to spare for a whole world's cells.
    lb.uses.placed_surfaces.shrink_to_fit();
    lb.uses.cells.shrink_to_fit();
    lb.uses.cell_surfaces.shrink_to_fit();
    lb.key = key;
    lb.has_info = found.has_info;
    lb.cell_files = found.cell_files;
    lb.cells = found.cells;
    lb.problems = std::move(found.problems);
    lb.asked_by = std::move(found.asked_by);
    ids[i] = std::move(found.surfaces);
    progress.landblocks_done.fetch_add(1, std::memory_order_relaxed);
  });
  if (!stop.load()) collect_models(cache, audit.meshes, audit.setups);
  return ids;
}

// The distinct ids of all landblocks, ascending: each chunk of landblocks is sorted on its own
// in parallel, then the chunks are merged.
std::vector<std::uint32_t> distinct_ids(const std::vector<std::vector<std::uint32_t>>& per_landblock) {
  constexpr std::size_t kChunk = 256;
  const std::size_t chunks = (per_landblock.size() + kChunk - 1) / kChunk;
  std::vector<std::vector<std::uint32_t>> sorted(chunks);
  tools::parallel_for_each_index(chunks, 1, [&](std::size_t c) {
    std::vector<std::uint32_t>& out = sorted[c];
    const std::size_t end = std::min(per_landblock.size(), (c + 1) * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i)
      out.insert(out.end(), per_landblock[i].begin(), per_landblock[i].end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  });
  std::vector<std::uint32_t> all, merged;
  for (const auto& chunk : sorted) {
    merged.clear();
    std::set_union(all.begin(), all.end(), chunk.begin(), chunk.end(), std::back_inserter(merged));
    all.swap(merged);
  }
  return all;
}

// Surface id → its position in the ascending distinct list: an open-addressing table with
// linear probing, at most half full. Millions of lookups (one per landblock–surface pair)
// cost a few nanoseconds each instead of a binary search over the whole list.
class PositionOfId {
 public:
  explicit PositionOfId(const std::vector<std::uint32_t>& ids) {
    std::size_t capacity = 16;
    while (capacity < 2 * ids.size()) capacity *= 2;
    mask_ = capacity - 1;
    slots_.assign(capacity, Slot{0, kEmpty});
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
      std::size_t at = hash(ids[i]) & mask_;
      while (slots_[at].position != kEmpty) at = (at + 1) & mask_;
      slots_[at] = Slot{ids[i], i};
    }
  }
  // Only ids of the list are asked for.
  std::uint32_t operator()(std::uint32_t id) const {
    std::size_t at = hash(id) & mask_;
    while (slots_[at].id != id || slots_[at].position == kEmpty) at = (at + 1) & mask_;
    return slots_[at].position;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  struct Slot {
    std::uint32_t id;
    std::uint32_t position;
  };
  static std::size_t hash(std::uint32_t id) {
    return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15ull) >> 32);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

SurfaceOutcome audit_one(const dat::DatDatabase& portal, std::uint32_t id,
                         const WorldAuditOptions& options) {
  SurfaceOutcome out;
  out.id = id;
  auto audited = tools::audit_surface_chain(portal, id);
  if (!audited) {
    out.result = std::unexpected(std::move(audited.error()));
    return out;
  }
  out.chain = std::move(audited->chain);
  out.rule = audited->rule;
  const tools::Decoded* result = &audited->decoded;
  out.fingerprint = image_fingerprint(result->width, result->height, result->rgba);
  out.appearance = appearance_of(result->rgba, result->width, result->height);
  SurfacePictures pictures = surface_pictures(*result, options.thumbnail_tile);
  out.thumbnail_png = std::move(pictures.thumbnail_png);
  out.preview_jpeg = std::move(pictures.preview_jpeg);
  out.result = std::move(audited->decoded.audit);
  return out;
}

}  // namespace

WorldAudit audit_world(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                       const CellIndex& index, std::span<const std::uint16_t> keys,
                       const WorldAuditOptions& options, WorldProgress& progress,
                       const std::atomic<bool>& stop, const BesideDecoding& beside) {
  using Clock = std::chrono::steady_clock;
  const auto seconds_since = [](Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  WorldAudit audit;
  auto phase = Clock::now();
  progress.landblocks_total.store(keys.size());
  audit.landblocks.resize(keys.size());
  std::vector<std::vector<std::uint32_t>> ids =
      discover_all(portal, cell, index, keys, audit, progress, stop);
  if (stop.load()) {
    audit.stopped = true;
    return audit;
  }
  // Discovery was the cell archive's one reader.
  cell.release_mapped_pages();

  const std::vector<std::uint32_t> distinct = distinct_ids(ids);
  // Surface ids become indexes into the distinct list, before the decoding, so that what
  // runs beside it has every list in its final form.
  const PositionOfId position_of(distinct);
  tools::parallel_for_each_index(ids.size(), 16, [&](std::size_t i) {
    std::vector<std::uint32_t>& to = audit.landblocks[i].surfaces;
    to.reserve(ids[i].size());
    for (const std::uint32_t id : ids[i]) to.push_back(position_of(id));
    std::vector<std::uint32_t>().swap(ids[i]);
    tools::LandblockUses& uses = audit.landblocks[i].uses;
    for (std::uint32_t& s : uses.placed_surfaces) s = position_of(s);
    for (std::uint32_t& s : uses.cell_surfaces) s = position_of(s);
  });
  for (auto* models : {&audit.meshes, &audit.setups}) {
    tools::parallel_for_each_index(models->size(), 256, [&](std::size_t i) {
      for (std::uint32_t& s : (*models)[i].surfaces) s = position_of(s);
    });
  }
  audit.discovery_seconds = seconds_since(phase);
  phase = Clock::now();
  progress.surfaces_total.store(distinct.size());
  audit.surfaces.resize(distinct.size());
  {
    // Surfaces differ widely in cost (a solid colour against a large texture), so they are
    // handed out one at a time, in ascending order; each slot is marked once written, so that
    // what runs beside may read it.
    const auto done = std::make_unique<std::atomic<bool>[]>(distinct.size());
    std::atomic<std::size_t> next{0};
    // Bumped after each surface decoded, and once more when the decoding is over: what runs
    // beside sleeps on it between its turns.
    std::atomic<std::uint64_t> events{0};
    std::atomic<bool> over{false};
    // Set once the writer's `start` is done.
    std::atomic<bool> started{false};
    const Discovered found{distinct, audit.landblocks, audit.meshes, audit.setups,
                           [&](std::size_t i) -> SurfaceOutcome* {
                             return done[i].load(std::memory_order_acquire) ? &audit.surfaces[i] : nullptr;
                           }};
    // With one thread the writer's work runs on it, first `start`, then a turn after each
    // surface: a run asked for one thread uses one.
    const auto threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const bool inline_writer = threads == 1;
    std::jthread writer;
    if (inline_writer) {
      if (beside.start) beside.start(found);
    } else if (beside.start || beside.between) {
      writer = std::jthread([&] {
        if (beside.start) beside.start(found);
        started.store(true, std::memory_order_release);
        started.notify_all();
        if (!beside.between) return;
        for (;;) {
          const std::uint64_t seen = events.load(std::memory_order_acquire);
          const bool last = over.load(std::memory_order_acquire);
          beside.between(found);
          if (last) return;
          events.wait(seen, std::memory_order_acquire);
        }
      });
    }
    const auto decoding_began = Clock::now();
    // Every thread of the arena decodes; the writer's thread is not one of them. While the
    // writer's first part (the long tables) runs, one decoder waits: the run then keeps as many
    // threads busy as it was given, and the writer, most often the longest part, has its core.
    tools::parallel_for_each_index(threads, 1, [&](std::size_t slot) {
      if (slot == 0 && !inline_writer && beside.start) started.wait(false, std::memory_order_acquire);
      for (;;) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= distinct.size() || stop.load(std::memory_order_relaxed)) return;
        audit.surfaces[i] = audit_one(portal, distinct[i], options);
        done[i].store(true, std::memory_order_release);
        progress.surfaces_done.fetch_add(1, std::memory_order_relaxed);
        if (inline_writer) {
          if (beside.between) beside.between(found);
          continue;
        }
        events.fetch_add(1, std::memory_order_release);
        events.notify_one();
      }
    });
    if (inline_writer && beside.between) beside.between(found);
    over.store(true, std::memory_order_release);
    events.fetch_add(1, std::memory_order_release);
    events.notify_one();
    audit.decoding_seconds = seconds_since(decoding_began);
  }
  if (stop.load()) {
    audit.stopped = true;
    return audit;
  }
  for (const auto& lb : audit.landblocks)
    for (const std::uint32_t s : lb.surfaces) ++audit.surfaces[s].landblocks;
  audit.surfaces_seconds = seconds_since(phase);
  return audit;
}

std::vector<std::uint32_t> unreached_surfaces(const dat::DatDatabase& portal, const WorldAudit& audit) {
  // The file map keeps the archive's order: the surface ids are sorted first.
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : portal.files)
    if (id >> 24 == 0x08) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::vector<std::uint32_t> out;
  std::size_t at = 0;
  for (const std::uint32_t id : ids) {
    while (at < audit.surfaces.size() && audit.surfaces[at].id < id) ++at;
    if (at < audit.surfaces.size() && audit.surfaces[at].id == id) continue;
    out.push_back(id);
  }
  return out;
}

LandblockRows landblock_rows(const WorldAudit& audit, const LandblockAudit& landblock) {
  LandblockRows rows;
  rows.surfaces.reserve(landblock.surfaces.size());
  for (const std::uint32_t s : landblock.surfaces) {
    const auto& result = audit.surfaces[s].result;
    if (!result) continue;
    ++rows.counts[result->category];
    rows.surfaces.push_back(*result);
  }
  return rows;
}

}  // namespace world
