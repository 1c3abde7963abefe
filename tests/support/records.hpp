#pragma once
// Builders of the texture records that the reader, run and memory-bound tests share: one
// argument order for every suite (format, then width and height, then the pixel bytes).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dat/file_type/surface_texture.hpp"
#include "dat/file_type/texture.hpp"
#include "writer/texture_records.hpp"

namespace test_support {

// A texture of `format`, `width` × `height`, holding `data`; `palette` is its default
// palette id (read only for P8 and Index16).
inline dat::Texture texture(std::uint32_t format, std::int32_t width, std::int32_t height,
                            std::vector<std::uint8_t> data,
                            std::optional<std::uint32_t> palette = std::nullopt,
                            std::uint32_t id = 0) {
  dat::Texture t;
  t.id = id;
  t.width = width;
  t.height = height;
  t.format_raw = format;
  t.source_data = std::move(data);
  t.default_palette_id = palette;
  return t;
}

// The same texture as the bytes of its record.
inline std::vector<std::uint8_t> texture_bytes(std::uint32_t format, std::int32_t width,
                                               std::int32_t height, std::vector<std::uint8_t> data,
                                               std::optional<std::uint32_t> palette = std::nullopt,
                                               std::uint32_t id = 0) {
  return writer::encode_texture(texture(format, width, height, std::move(data), palette, id));
}

// The bytes of a texture list (SurfaceTexture) naming `textures`.
inline std::vector<std::uint8_t> texture_list(std::vector<std::uint32_t> textures,
                                              std::uint32_t id = 0x05000000) {
  return writer::encode_surface_texture(dat::SurfaceTexture{id, 0, 0, std::move(textures)});
}

}  // namespace test_support
