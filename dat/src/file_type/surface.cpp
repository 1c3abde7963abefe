/*
 * Reads a surface record, whose type word picks whether texture references or a single colour word
 * follow, then three u32 lighting words. Surface::unpack applies the same reader to a whole byte
 * buffer.
 */
#include "dat/file_type/surface.hpp"

#include "dat/src/record_reader.hpp"

namespace dat {

[[nodiscard]] ReadResult<TextureRefs> TextureRefs::read(RecordCursor& cur) {
  using detail::field;
  return detail::read_fields<TextureRefs>(cur, "TextureRefs",
                                          field(&TextureRefs::orig_texture_id, "orig_texture_id"),
                                          field(&TextureRefs::orig_palette_id, "orig_palette_id"));
}

[[nodiscard]] ReadResult<Surface> Surface::read(RecordCursor& cur) {
  detail::Fields f(cur, "Surface");
  Surface s;
  DAT_TRY_SET(s.surface_type, f.u32("surface_type"));
  // Any bit of kSurfaceTexturedMask set fills only texture_refs; otherwise only color_value is
  // read, never both.
  if ((s.surface_type & kSurfaceTexturedMask) != 0) {
    DAT_TRY_SET(s.texture_refs, f("texture_refs", &TextureRefs::read));
  } else {
    DAT_TRY_SET(s.color_value, f.u32("color_value"));
  }
  DAT_TRY_SET(s.translucency, f.u32("translucency"));
  DAT_TRY_SET(s.luminosity, f.u32("luminosity"));
  DAT_TRY_SET(s.diffuse, f.u32("diffuse"));
  return s;
}

[[nodiscard]] ReadResult<Surface> Surface::unpack(std::span<const std::uint8_t> bytes) {
  return detail::read_whole(bytes, &Surface::read);
}

}  // namespace dat
