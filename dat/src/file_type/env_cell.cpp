/*
 * Reads an environment cell record in a fixed order: header words, then the counts of three lists,
 * then those lists with fields between them, then optional parts gated by flag bits. Nested portal
 * and stab records go through read_fields, which names them for error context. Each DAT_TRY
 * returns the first failure at once.
 */
#include "dat/file_type/env_cell.hpp"

#include "dat/src/record_reader.hpp"

namespace dat {

using detail::field;

[[nodiscard]] ReadResult<CellPortal> CellPortal::read(RecordCursor& cur) {
  using P = CellPortal;
  return detail::read_fields<P>(cur, "CellPortal", field(&P::flags, "flags"),
                                field(&P::polygon_id, "polygon_id"),
                                field(&P::other_cell_id, "other_cell_id"),
                                field(&P::other_portal_id, "other_portal_id"));
}

[[nodiscard]] ReadResult<env_cell::Stab> env_cell::Stab::read(RecordCursor& cur) {
  return detail::read_fields<Stab>(cur, "Stab", field(&Stab::stab_id, "stab_id"),
                                   field(&Stab::position, "position", &read_frame));
}

// The cell's own fields add no context frames; only the nested records do.
[[nodiscard]] ReadResult<EnvCell> EnvCell::unpack(RecordCursor& cur) {
  EnvCell cell;
  DAT_TRY_SET(cell.id, cur.read_u32());
  DAT_TRY_SET(cell.flags, cur.read_u32());
  DAT_TRY_SET(cell.aux_word, cur.read_u32());
  // The three counts sit together before the lists they size, so they are read first; reading them
  // later would misread every following field.
  DAT_TRY(num_surfaces, cur.read_u8());
  DAT_TRY(num_portals, cur.read_u8());
  DAT_TRY(num_aux_values, cur.read_u16());
  // These counts are one or two bytes wide, so reserving from them is bounded.
  DAT_TRY_SET(cell.surfaces, detail::read_u16_list(cur, num_surfaces, num_surfaces));
  DAT_TRY_SET(cell.aux_a, cur.read_u16());
  DAT_TRY_SET(cell.aux_b, cur.read_u16());
  DAT_TRY_SET(cell.position, read_frame(cur));
  DAT_TRY_SET(cell.portals,
              detail::read_list<CellPortal>(cur, num_portals, &CellPortal::read, num_portals));
  DAT_TRY_SET(cell.aux_values, detail::read_u16_list(cur, num_aux_values, num_aux_values));
  // Flag bit 2 adds a stab list with a 32-bit count; no reserve bound is passed for it, unlike the
  // narrow counts above.
  if (cell.flags & 2) {
    DAT_TRY(num_stabs, cur.read_u32());
    DAT_TRY_SET(cell.stabs,
                detail::read_list<env_cell::Stab>(cur, num_stabs, &env_cell::Stab::read));
  }
  // Flag bit 8 adds one trailing word; with neither bit set, the record ends after aux_values.
  if (cell.flags & 8) {
    DAT_TRY_SET(cell.trailer, cur.read_u32());
  }
  return cell;
}

}  // namespace dat
