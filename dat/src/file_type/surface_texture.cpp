#include "dat/file_type/surface_texture.hpp"

#include "../record_reader.hpp"

namespace dat {

ReadResult<SurfaceTexture> SurfaceTexture::read(RecordCursor& cur) {
  detail::Fields f(cur, "SurfaceTexture");
  SurfaceTexture st;
  DAT_TRY_SET(st.id, f.u32("id"));
  DAT_TRY_SET(st.unknown_int, f.u32("unknown_int"));
  DAT_TRY_SET(st.unknown_byte, f.u8("unknown_byte"));
  DAT_TRY_SET(st.textures, f("textures", &detail::read_counted_u32_list));
  return st;
}

ReadResult<SurfaceTexture> SurfaceTexture::unpack(std::span<const std::uint8_t> bytes) {
  return detail::read_whole(bytes, &SurfaceTexture::read);
}

}  // namespace dat
