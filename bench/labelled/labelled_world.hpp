#pragma once
// The labelled world's records: one textured surface per kept texture, each with its own texture
// list and texture (8-bit raw pixels, as read), all of surface type 0x2 (textured, none of the
// flag bits the rules read, so the pixels alone decide); meshes of up to kSurfacesPerMesh
// surfaces, each placed by a landblock of its own, so a whole-world audit reaches every surface.

#include <cstdint>
#include <vector>

#include "bench/labelled/image_file.hpp"
#include "writer/archive_builder.hpp"

namespace labelled {

inline constexpr std::uint32_t kSurfacesPerMesh = 16;
inline constexpr std::uint32_t kSurfaceType = 0x2;
inline constexpr std::uint32_t kPortalBlockSize = 1024;
inline constexpr std::uint32_t kCellBlockSize = 256;

// Surface `index` (from 0) and its records.
inline constexpr std::uint32_t surface_id(std::uint32_t index) { return 0x08000001 + index; }
inline constexpr std::uint32_t texture_list_id(std::uint32_t index) { return 0x05000001 + index; }
inline constexpr std::uint32_t texture_id(std::uint32_t index) { return 0x06000001 + index; }
inline constexpr std::uint32_t mesh_id(std::uint32_t group) { return 0x01000001 + group; }
// The landblock that places mesh `group`: keys 0x0101, 0x0102, ... 0x01C8, 0x0201, ...
inline constexpr std::uint16_t landblock_key(std::uint32_t group) {
  return static_cast<std::uint16_t>(((1 + group / 200) << 8) | (1 + group % 200));
}

// The surface, its texture list and its texture: B8G8R8 pixels when every alpha is 255, else
// A8R8G8B8.
void add_surface_files(std::uint32_t index, const Image& image, std::vector<writer::ArchiveFile>& out);

// The meshes over `surfaces` surfaces (into the portal archive's files) and their landblocks
// (the cell archive's files).
void add_model_files(std::uint32_t surfaces, std::vector<writer::ArchiveFile>& portal);
std::vector<writer::ArchiveFile> cell_files(std::uint32_t surfaces);

}  // namespace labelled
