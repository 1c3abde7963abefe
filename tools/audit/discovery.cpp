/*
 * Gathers the surface ids that one landblock uses, reading its landblock record and interior cells
 * from the cell archive and the models they name from the portal archive. read_model_surfaces
 * picks the reading by the id's high byte: a mesh gives its own surface list, and a setup gives
 * the surfaces of each part, each read as a mesh, with part_ends marking where each part's
 * surfaces end. find_landblock_surfaces walks the record's objects and buildings and then each
 * cell's own surfaces and stabs, asking a ModelSource for every model and keeping the first reason
 * and first asker of each unreadable record. The ids are compacted as they grow and returned
 * ascending, each once, without 0.
 */
#include "audit/discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "dat/file_type/env_cell.hpp"
#include "audit/record_reason.hpp"
#include "dat/file_type/gfx_obj.hpp"
#include "dat/file_type/setup_model.hpp"
#include "dat/landblock.hpp"

namespace tools {

namespace {

constexpr std::uint32_t kGfxObjKind = 0x01;
constexpr std::uint32_t kSetupKind = 0x02;
// Cells list surfaces as 16-bit indexes; OR-ing them with this prefix gives full ids, e.g. 0x0123
// becomes 0x08000123.
constexpr std::uint32_t kSurfacePrefix = 0x08000000;

// A mesh's surfaces; a failure is noted under the mesh's id. Answers whether it was new.
bool add_mesh_surfaces(const dat::DatDatabase& portal, std::uint32_t gfx_id, ModelSurfaces& out) {
  // Returns true only when this call records a new problem, so callers note an asker for a fresh
  // failure only. A successful read returns false, and a repeated id keeps its first reason.
  auto bytes = portal.get_file(gfx_id);
  if (!bytes)
    return out.problems.try_emplace(gfx_id, record_reason("mesh", gfx_id, bytes.error().message())).second;
  dat::RecordCursor cur(*bytes);
  auto mesh = dat::GfxObj::unpack(cur);
  if (!mesh) return out.problems.try_emplace(gfx_id, record_reason("mesh", gfx_id, mesh.error().text())).second;
  out.surfaces.insert(out.surfaces.end(), mesh->surfaces.begin(), mesh->surfaces.end());
  return false;
}

// Sorts the ids from `from` on, keeps each once and drops 0.
void make_set_from(std::vector<std::uint32_t>& ids, std::size_t from) {
  const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(from);
  std::sort(begin, ids.end());
  ids.erase(std::unique(begin, ids.end()), ids.end());
  // After sort and unique, a 0 can only be the range's first element and appears once, so one
  // erase drops it: {5,0,5,3} becomes {0,3,5} and then {3,5}. `from` lets a caller set only the
  // tail it just appended.
  if (begin != ids.end() && *begin == 0) ids.erase(begin);
}

}  // namespace

ModelSurfaces read_model_surfaces(const dat::DatDatabase& portal, std::uint32_t model_id) {
  ModelSurfaces out;
  // For example, 0x01000099 gives kind 1 (mesh) and 0x02000001 gives kind 2 (setup).
  const std::uint32_t kind = model_id >> 24;
  if (kind == kGfxObjKind) {
    // The mesh's own failure gets no askers entry; whoever placed the model is its asker.
    add_mesh_surfaces(portal, model_id, out);
    return out;
  }
  if (kind != kSetupKind) {
    out.problems.try_emplace(model_id, record_reason("model", model_id, "neither a mesh nor a setup id"));
    return out;
  }
  auto bytes = portal.get_file(model_id);
  if (!bytes) {
    out.problems.try_emplace(model_id, record_reason("setup", model_id, bytes.error().message()));
    return out;
  }
  dat::RecordCursor cur(*bytes);
  auto setup = dat::SetupModel::unpack(cur);
  if (!setup) {
    out.problems.try_emplace(model_id, record_reason("setup", model_id, setup.error().text()));
    return out;
  }
  // Parts are read as meshes whatever their high byte says.
  out.parts = setup->parts;
  out.part_ends.reserve(setup->parts.size());
  for (std::size_t i = 0; i < setup->parts.size(); ++i) {
    const std::uint32_t part = setup->parts[i];
    // A part that appears twice keeps the index of its first failing appearance.
    if (add_mesh_surfaces(portal, part, out))
      out.askers.emplace(part, fmt::format("setup 0x{:08X} part {}", model_id, i));
    // Part i's surfaces are [part_ends[i-1], part_ends[i]), with the first part starting at 0; a
    // failed part repeats the previous end, e.g. parts of 3, none and 2 surfaces give {3,3,5}.
    out.part_ends.push_back(static_cast<std::uint32_t>(out.surfaces.size()));
  }
  return out;
}

std::vector<std::uint32_t> surfaces_for_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id) {
  ModelSurfaces out;
  add_mesh_surfaces(portal, gfx_id, out);
  // The problems are dropped with `out`, so an unreadable mesh yields an empty list.
  return std::move(out.surfaces);
}

std::vector<std::uint32_t> surfaces_for_setup_or_gfx(const dat::DatDatabase& portal,
                                                     std::uint32_t model_id) {
  return read_model_surfaces(portal, model_id).surfaces;
}

std::vector<std::uint32_t> landblock_cell_ids(const dat::DatDatabase& cell, std::uint16_t key) {
  const std::uint32_t base = std::uint32_t{key} << 16;
  // Key 0xA9B4 gives the range 0xA9B40001 to 0xA9B4FFFD. That range leaves out 0xA9B40000,
  // 0xA9B4FFFF and 0xA9B4FFFE, the landblock record read below.
  const std::uint32_t low = base | 0x0001;
  const std::uint32_t high = base | 0xFFFD;
  std::vector<std::uint32_t> cells;
  // Every file of the archive is scanned; the order is the file map's.
  for (const auto& [id, entry] : cell.files)
    if (id >= low && id <= high) cells.push_back(id);
  return cells;
}

LandblockSurfaces find_landblock_surfaces(const dat::DatDatabase& cell, ModelSource& models,
                                          std::uint16_t key,
                                          std::span<const std::uint32_t> cell_ids,
                                          LandblockUses* uses) {
  LandblockSurfaces found;
  // Ids are gathered as met and made a set at the end; a landblock that names the same models
  // over and over is compacted on the way, so memory follows the distinct ids, not the mentions.
  std::size_t compacted = 0;
  const auto compact = [&] {
    std::sort(found.surfaces.begin(), found.surfaces.end());
    found.surfaces.erase(std::unique(found.surfaces.begin(), found.surfaces.end()),
                         found.surfaces.end());
    compacted = found.surfaces.size();
  };
  const auto compact_if_grown = [&] {
    // After compacting to 1000 ids, the next compaction waits until 67536 (2*1000+65536). Memory
    // then stays near twice the distinct count, and a sort is not paid on every addition.
    if (found.surfaces.size() > 2 * compacted + 65536) compact();
  };
  // The first asker of a record is kept, as its first reason is; `asker` is only formatted for
  // a record met for the first time.
  const auto note_problem = [&](std::uint32_t id, std::string reason, const auto& asker) {
    // asker() is called only for a new id, so nothing is formatted for a repeated failure.
    if (found.problems.try_emplace(id, std::move(reason)).second) found.asked_by.emplace(id, asker());
  };
  // Adds a model's surfaces (and `to`, when given, gets them too).
  const auto add_model = [&](std::uint32_t model_id, const auto& asker,
                             std::vector<std::uint32_t>* to) -> void {
    // The reference is used fully before the next surfaces_of call, which may invalidate it.
    const ModelSurfaces& model = models.surfaces_of(model_id);
    found.surfaces.insert(found.surfaces.end(), model.surfaces.begin(), model.surfaces.end());
    compact_if_grown();
    if (to) to->insert(to->end(), model.surfaces.begin(), model.surfaces.end());
    for (const auto& [id, reason] : model.problems) {
      if (!found.problems.try_emplace(id, reason).second) continue;
      std::string who = asker();
      // A failure inside a setup gets the placer plus the part, e.g. "landblock 0xA9B4 object 12,
      // setup 0x02000001 part 3".
      if (auto it = model.askers.find(id); it != model.askers.end()) {
        who += ", ";
        who += it->second;
      }
      found.asked_by.emplace(id, std::move(who));
    }
  };
  const auto landblock_asker = [key] { return fmt::format("landblock 0x{:04X}", key); };

  std::vector<std::uint32_t>* placed = uses ? &uses->placed_surfaces : nullptr;
  // For example, key 0xA9B4 gives 0xA9B4FFFE.
  const std::uint32_t info_id = (std::uint32_t{key} << 16) + 0xFFFE;
  if (auto bytes = cell.get_file(info_id)) {
    if (auto info = dat::LandblockInfo::unpack(*bytes)) {
      found.has_info = true;
      for (std::size_t i = 0; i < info->objects.size(); ++i) {
        add_model(info->objects[i].id,
                  [&] { return fmt::format("landblock 0x{:04X} object {}", key, i); }, placed);
      }
      for (std::size_t i = 0; i < info->buildings.size(); ++i) {
        add_model(info->buildings[i].model_id,
                  [&] { return fmt::format("landblock 0x{:04X} building {}", key, i); }, placed);
      }
      // Made a set once, after every object and building has appended its duplicates.
      if (placed) make_set_from(*placed, 0);
    } else {
      note_problem(info_id, record_reason("landblock info", info_id, info.error().message()),
                   landblock_asker);
    }
  } else if (!std::holds_alternative<dat::DatError::NotFound>(bytes.error().value)) {
    note_problem(info_id, record_reason("landblock info", info_id, bytes.error().message()),
                 landblock_asker);
  }

  // cell_files counts the ids given; `cells` counts only those that were read and unpacked.
  found.cell_files = static_cast<std::uint32_t>(cell_ids.size());
  for (const std::uint32_t id : cell_ids) {
    auto bytes = cell.get_file(id);
    if (!bytes) {
      note_problem(id, record_reason("cell", id, bytes.error().message()), landblock_asker);
      continue;
    }
    dat::RecordCursor cur(*bytes);
    auto env = dat::EnvCell::unpack(cur);
    if (!env) {
      note_problem(id, record_reason("cell", id, env.error().text()), landblock_asker);
      continue;
    }
    ++found.cells;
    // This cell's slice of cell_surfaces starts here, so make_set_from below sorts only this
    // slice.
    const std::size_t cell_begin = uses ? uses->cell_surfaces.size() : 0;
    for (const std::uint16_t s : env->surfaces) found.surfaces.push_back(kSurfacePrefix | s);
    if (uses) {
      for (const std::uint16_t s : env->surfaces) uses->cell_surfaces.push_back(kSurfacePrefix | s);
    }
    compact_if_grown();
    for (const auto& stab : env->stabs)
      add_model(stab.stab_id, [id] { return fmt::format("cell 0x{:08X}", id); },
                uses ? &uses->cell_surfaces : nullptr);
    if (uses) {
      make_set_from(uses->cell_surfaces, cell_begin);
      // `end` closes this cell's range; the previous entry's end (or 0) opens it.
      uses->cells.push_back({id, static_cast<std::uint32_t>(uses->cell_surfaces.size())});
    }
  }

  compact();
  // Cell ids always carry the prefix, so a 0 can only come from a model list; after compact() it
  // sits first.
  if (!found.surfaces.empty() && found.surfaces.front() == 0) found.surfaces.erase(found.surfaces.begin());
  return found;
}

SurfaceIdSet discover_surfaces(const dat::DatDatabase& cell, const dat::DatDatabase& portal,
                               std::uint16_t key) {
  // Every reference rereads the model; only the surfaces are kept, and the problems are dropped.
  ArchiveModels models(portal);
  const std::vector<std::uint32_t> cells = landblock_cell_ids(cell, key);
  const std::vector<std::uint32_t> ids = find_landblock_surfaces(cell, models, key, cells).surfaces;
  return SurfaceIdSet(ids.begin(), ids.end());
}

}  // namespace tools
