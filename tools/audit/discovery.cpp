#include "discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "dat/file_type/env_cell.hpp"
#include "record_reason.hpp"
#include "dat/file_type/gfx_obj.hpp"
#include "dat/file_type/setup_model.hpp"
#include "dat/landblock.hpp"

namespace tools {

namespace {

constexpr std::uint32_t kGfxObjKind = 0x01;
constexpr std::uint32_t kSetupKind = 0x02;
constexpr std::uint32_t kSurfacePrefix = 0x08000000;

// A mesh's surfaces; a failure is noted under the mesh's id.
void add_mesh_surfaces(const dat::DatDatabase& portal, std::uint32_t gfx_id, ModelSurfaces& out) {
  auto bytes = portal.get_file(gfx_id);
  if (!bytes) {
    out.problems.try_emplace(gfx_id, record_reason("mesh", gfx_id, bytes.error().message()));
    return;
  }
  dat::RecordCursor cur(*bytes);
  auto mesh = dat::GfxObj::unpack(cur);
  if (!mesh) {
    out.problems.try_emplace(gfx_id, record_reason("mesh", gfx_id, mesh.error().text()));
    return;
  }
  out.surfaces.insert(out.surfaces.end(), mesh->surfaces.begin(), mesh->surfaces.end());
}


void add_problems(RecordProblems& to, const RecordProblems& from) {
  for (const auto& [id, reason] : from) to.try_emplace(id, reason);
}

}  // namespace

ModelSurfaces read_model_surfaces(const dat::DatDatabase& portal, std::uint32_t model_id) {
  ModelSurfaces out;
  const std::uint32_t kind = model_id >> 24;
  if (kind == kGfxObjKind) {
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
  for (const std::uint32_t part : setup->parts) add_mesh_surfaces(portal, part, out);
  return out;
}

std::vector<std::uint32_t> surfaces_for_gfx(const dat::DatDatabase& portal, std::uint32_t gfx_id) {
  ModelSurfaces out;
  add_mesh_surfaces(portal, gfx_id, out);
  return std::move(out.surfaces);
}

std::vector<std::uint32_t> surfaces_for_setup_or_gfx(const dat::DatDatabase& portal,
                                                     std::uint32_t model_id) {
  return read_model_surfaces(portal, model_id).surfaces;
}

std::vector<std::uint32_t> landblock_cell_ids(const dat::DatDatabase& cell, std::uint16_t key) {
  const std::uint32_t base = std::uint32_t{key} << 16;
  const std::uint32_t low = base | 0x0001;
  const std::uint32_t high = base | 0xFFFD;
  std::vector<std::uint32_t> cells;
  for (const auto& [id, entry] : cell.files)
    if (id >= low && id <= high) cells.push_back(id);
  return cells;
}

LandblockSurfaces find_landblock_surfaces(const dat::DatDatabase& cell, ModelSource& models,
                                          std::uint16_t key,
                                          std::span<const std::uint32_t> cell_ids) {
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
    if (found.surfaces.size() > 2 * compacted + 65536) compact();
  };
  const auto add_model = [&](std::uint32_t model_id) {
    const ModelSurfaces& model = models.surfaces_of(model_id);
    found.surfaces.insert(found.surfaces.end(), model.surfaces.begin(), model.surfaces.end());
    compact_if_grown();
    add_problems(found.problems, model.problems);
  };

  const std::uint32_t info_id = (std::uint32_t{key} << 16) + 0xFFFE;
  if (auto bytes = cell.get_file(info_id)) {
    if (auto info = dat::LandblockInfo::unpack(*bytes)) {
      found.has_info = true;
      for (const auto& object : info->objects) add_model(object.id);
      for (const auto& building : info->buildings) add_model(building.model_id);
    } else {
      found.problems.try_emplace(info_id, record_reason("landblock info", info_id, info.error().message()));
    }
  } else if (!std::holds_alternative<dat::DatError::NotFound>(bytes.error().value)) {
    found.problems.try_emplace(info_id, record_reason("landblock info", info_id, bytes.error().message()));
  }

  found.cell_files = static_cast<std::uint32_t>(cell_ids.size());
  for (const std::uint32_t id : cell_ids) {
    auto bytes = cell.get_file(id);
    if (!bytes) {
      found.problems.try_emplace(id, record_reason("cell", id, bytes.error().message()));
      continue;
    }
    dat::RecordCursor cur(*bytes);
    auto env = dat::EnvCell::unpack(cur);
    if (!env) {
      found.problems.try_emplace(id, record_reason("cell", id, env.error().text()));
      continue;
    }
    ++found.cells;
    for (const std::uint16_t s : env->surfaces) found.surfaces.push_back(kSurfacePrefix | s);
    compact_if_grown();
    for (const auto& stab : env->stabs) add_model(stab.stab_id);
  }

  compact();
  if (!found.surfaces.empty() && found.surfaces.front() == 0) found.surfaces.erase(found.surfaces.begin());
  return found;
}

SurfaceIdSet discover_surfaces(const dat::DatDatabase& cell, const dat::DatDatabase& portal,
                               std::uint16_t key) {
  ArchiveModels models(portal);
  const std::vector<std::uint32_t> cells = landblock_cell_ids(cell, key);
  const std::vector<std::uint32_t> ids = find_landblock_surfaces(cell, models, key, cells).surfaces;
  return SurfaceIdSet(ids.begin(), ids.end());
}

}  // namespace tools
