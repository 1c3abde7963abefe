/*
 * Reads the graphics records: UV pairs, software vertices carrying their UV lists, vertex arrays
 * keyed by u16 vertex id, and polygons whose UV index lists depend on flag bits.
 * CVertexArray::read only wraps detail::read_vertex_array_into, which fills an existing array in
 * place.
 */
#include "dat/graphics.hpp"

#include "dat/shared_records.hpp"
#include "dat/src/graphics_detail.hpp"
#include "dat/src/record_reader.hpp"

namespace dat {

[[nodiscard]] ReadResult<Vec2Duv> Vec2Duv::read(RecordCursor& cur) {
  using detail::field;
  return detail::read_fields<Vec2Duv>(cur, "Vec2Duv", field(&Vec2Duv::u, "u"), field(&Vec2Duv::v, "v"));
}

[[nodiscard]] ReadResult<SWVertex> SWVertex::read(RecordCursor& cur) {
  detail::Fields f(cur, "SWVertex");
  SWVertex v;
  // num_uvs is set first because the uvs lambda below reads it from v to size the list.
  DAT_TRY_SET(v.num_uvs, f.u16("num_uvs"));
  DAT_TRY_SET(v.origin, f("origin", &read_vector3));
  DAT_TRY_SET(v.normal, f("normal", &read_vector3));
  DAT_TRY_SET(v.uvs, f("uvs", [&](RecordCursor& c) {
                return detail::read_list<Vec2Duv>(c, v.num_uvs, &Vec2Duv::read);
              }));
  return v;
}

// Adds no context frames of its own: only SWVertex does.
[[nodiscard]] ReadResult<void> detail::read_vertex_array_into(RecordCursor& cur, CVertexArray& out) {
  DAT_TRY_SET(out.vertex_type, cur.read_u32());
  DAT_TRY(count, cur.read_u32());
  // Only type 1 has vertex records; for the others the count means nothing.
  if (out.vertex_type != 1) return {};
  // Each entry is a u16 key followed by one SWVertex.
  return detail::read_map_into(
      cur, count, [](RecordCursor& c) { return c.read_u16(); }, &SWVertex::read, out.vertices);
}

[[nodiscard]] ReadResult<CVertexArray> CVertexArray::read(RecordCursor& cur) {
  CVertexArray va;
  DAT_TRY_VOID(detail::read_vertex_array_into(cur, va));
  return va;
}

// Adds no context frames of its own.
[[nodiscard]] ReadResult<Polygon> Polygon::read(RecordCursor& cur) {
  Polygon p;
  DAT_TRY_SET(p.num_vertices, cur.read_u8());
  DAT_TRY_SET(p.poly_flags, cur.read_u8());
  DAT_TRY_SET(p.sides_type, cur.read_u32());
  DAT_TRY_SET(p.pos_surface, cur.read_u16());
  DAT_TRY_SET(p.neg_surface, cur.read_u16());
  // num_vertices is a u8, so each list below holds at most 255 entries.
  const std::uint8_t n = p.num_vertices;
  DAT_TRY_SET(p.vertex_ids, detail::read_u16_list(cur, n, n));
  // A clear bit 0x4 means front-side UV indices are present; back-side ones also need a clear bit
  // 0x8 and a sides_type of 2.
  if ((p.poly_flags & 0x4) == 0) DAT_TRY_SET(p.pos_uv_indices, detail::read_u8_list(cur, n, n));
  if ((p.poly_flags & 0x8) == 0 && p.sides_type == 2) {
    DAT_TRY_SET(p.neg_uv_indices, detail::read_u8_list(cur, n, n));
  }
  return p;
}

}  // namespace dat
