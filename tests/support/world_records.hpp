#pragma once
// Builders of the records discovery reads, for the tests that build small worlds: a mesh
// naming surfaces, a setup naming parts, a landblock record placing objects and buildings,
// an interior cell with surface numbers and static objects.

#include <cstdint>
#include <utility>
#include <vector>

#include "dat/file_type/env_cell.hpp"
#include "dat/landblock.hpp"
#include "writer/cell_records.hpp"
#include "writer/model_records.hpp"

namespace test_support {

inline std::vector<std::uint8_t> mesh_bytes(std::uint32_t id, std::vector<std::uint32_t> surfaces) {
  return writer::encode_gfx_obj(writer::simple_mesh(id, std::move(surfaces)));
}

inline std::vector<std::uint8_t> setup_bytes(std::uint32_t id, std::vector<std::uint32_t> parts) {
  return writer::encode_setup_model(writer::simple_setup(id, std::move(parts)));
}

inline std::vector<std::uint8_t> landblock_bytes(const std::vector<std::uint32_t>& objects,
                                                 const std::vector<std::uint32_t>& buildings) {
  writer::LandblockInfoDesc d;
  for (const auto id : objects) d.objects.push_back(dat::Stab{id, {}});
  for (const auto id : buildings) {
    dat::BuildInfo b;
    b.model_id = id;
    d.buildings.push_back(b);
  }
  return writer::encode_landblock_info(d);
}

inline std::vector<std::uint8_t> cell_bytes(std::vector<std::uint16_t> surfaces,
                                            const std::vector<std::uint32_t>& stabs = {}) {
  dat::EnvCell c;
  c.surfaces = std::move(surfaces);
  for (const auto id : stabs) c.stabs.push_back(dat::env_cell::Stab{id, {}});
  if (!c.stabs.empty()) c.flags = 2;  // the flag that says stabs follow
  return writer::encode_env_cell(c);
}

}  // namespace test_support
