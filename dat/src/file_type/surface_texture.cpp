/*
 * Reads a surface texture record in a fixed order: id, two unknown fields, then a counted list of
 * u32 texture words; unpack runs the same reader over a whole byte buffer.
 */
#include "dat/file_type/surface_texture.hpp"

#include "dat/src/record_reader.hpp"

namespace dat {

[[nodiscard]] ReadResult<SurfaceTexture> SurfaceTexture::read(RecordCursor& cur) {
  using detail::field;
  using S = SurfaceTexture;
  return detail::read_fields<S>(
      cur, "SurfaceTexture", field(&S::id, "id"), field(&S::unknown_int, "unknown_int"),
      field(&S::unknown_byte, "unknown_byte"),
      field(&S::textures, "textures", &detail::read_counted_u32_list));
}

[[nodiscard]] ReadResult<SurfaceTexture> SurfaceTexture::unpack(std::span<const std::uint8_t> bytes) {
  return detail::read_whole(bytes, &SurfaceTexture::read);
}

}  // namespace dat
