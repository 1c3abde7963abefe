/*
 * Builds the archive records of the labelled world. For each surface index it appends a texture, a
 * one-entry texture list naming it and a surface naming that list; meshes then group surfaces by
 * index, up to kSurfacesPerMesh each, and for the cell archive each mesh gets a landblock info
 * record placing it and a terrain record beside it. All ids come from the index or group number
 * through the header's id functions, so meshes name the surfaces add_surface_files wrote only when
 * called with the same surface count.
 */
#include "bench/labelled/labelled_world.hpp"

#include <algorithm>

#include "writer/cell_records.hpp"
#include "writer/graphics_records.hpp"
#include "writer/model_records.hpp"
#include "writer/texture_records.hpp"

namespace labelled {
namespace {

// Rounds up: 33 surfaces make 3 groups, 0 make none.
std::uint32_t groups(std::uint32_t surfaces) { return (surfaces + kSurfacesPerMesh - 1) / kSurfacesPerMesh; }

}  // namespace

void add_surface_files(std::uint32_t index, const Image& image, std::vector<writer::ArchiveFile>& out) {
  const std::size_t pixels = std::size_t{image.width} * image.height;
  bool opaque = true;
  // Stops at the first alpha below 255; any such pixel switches the whole texture to the four-byte
  // format.
  for (std::size_t i = 0; i < pixels && opaque; ++i) opaque = image.rgba[4 * i + 3] == 255;

  dat::Texture t;
  t.id = texture_id(index);
  t.width = static_cast<std::int32_t>(image.width);
  t.height = static_cast<std::int32_t>(image.height);
  t.format_raw = opaque ? dat::format_code::B8G8R8 : dat::format_code::A8R8G8B8;
  t.source_data.reserve(pixels * (opaque ? 3 : 4));
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* px = &image.rgba[4 * i];
    if (opaque) {
      t.source_data.insert(t.source_data.end(), {px[0], px[1], px[2]});
    } else {
      // Bytes go out B, G, R, A, the in-memory order of a little-endian A8R8G8B8 word.
      t.source_data.insert(t.source_data.end(), {px[2], px[1], px[0], px[3]});
    }
  }
  out.push_back({t.id, writer::encode_texture(t), false, 0});

  dat::SurfaceTexture list;
  list.id = texture_list_id(index);
  list.textures.push_back(t.id);
  out.push_back({list.id, writer::encode_surface_texture(list), false, 0});

  dat::Surface surface = writer::textured_surface(list.id, kSurfaceType);
  surface.translucency = 0;
  surface.luminosity = 0;
  surface.diffuse = 0x3F800000u;  // 1.0f
  out.push_back({surface_id(index), writer::encode_surface(surface), false, 0});
}

void add_model_files(std::uint32_t surfaces, std::vector<writer::ArchiveFile>& portal) {
  for (std::uint32_t g = 0; g < groups(surfaces); ++g) {
    std::vector<std::uint32_t> ids;
    // Group g takes indices from g * 16 up to the surface count; e.g. with 20 surfaces, group 1
    // holds 16 to 19.
    for (std::uint32_t i = g * kSurfacesPerMesh; i < std::min(surfaces, (g + 1) * kSurfacesPerMesh); ++i)
      ids.push_back(surface_id(i));
    portal.push_back({mesh_id(g), writer::encode_gfx_obj(writer::simple_mesh(mesh_id(g), std::move(ids))), false, 0});
  }
}

std::vector<writer::ArchiveFile> cell_files(std::uint32_t surfaces) {
  std::vector<writer::ArchiveFile> files;
  for (std::uint32_t g = 0; g < groups(surfaces); ++g) {
    // The landblock key fills the id's high 16 bits; group 0 gives key 0x0101, so the info record
    // is 0x0101FFFE and the terrain record 0x0101FFFF.
    const std::uint32_t base = std::uint32_t{landblock_key(g)} << 16;
    writer::LandblockInfoDesc info;
    info.id = base | 0xFFFE;
    info.objects.push_back(dat::Stab{mesh_id(g), writer::frame_at(96.0f, 96.0f, 0.0f)});
    files.push_back({info.id, writer::encode_landblock_info(info), false, 0});
    // The terrain record beside it, which the audit does not read: its id, then zeros.
    std::vector<std::uint8_t> terrain(252, 0);
    const std::uint32_t id = base | 0xFFFF;
    // The id is copied in host byte order into the first four bytes of the record.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&id), 4, terrain.begin());
    files.push_back({id, std::move(terrain), false, 0});
  }
  return files;
}

}  // namespace labelled
