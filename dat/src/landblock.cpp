/*
 * Reads landblock info: placed objects as stabs, buildings each with a list of portals, and, when
 * pack_mask bit 0 is set, a restriction table mapping u32 keys to u32 values. Each record reads
 * through detail::Fields with named fields, and each count is read just before the list it sizes.
 * LandblockInfo::unpack runs the whole read over a byte buffer.
 */
#include "dat/landblock.hpp"

#include "dat/src/record_reader.hpp"

namespace dat {

[[nodiscard]] ReadResult<Stab> Stab::read(RecordCursor& cur) {
  return detail::read_fields<Stab>(cur, "Stab", detail::field(&Stab::id, "id"),
                                   detail::field(&Stab::frame, "frame", &read_frame));
}

[[nodiscard]] ReadResult<PortalInternal> PortalInternal::read(RecordCursor& cur) {
  detail::Fields f(cur, "PortalInternal");
  PortalInternal p;
  DAT_TRY_SET(p.flags, f.u16("flags"));
  DAT_TRY_SET(p.other_cell_id, f.u16("other_cell_id"));
  DAT_TRY_SET(p.other_portal_id, f.u16("other_portal_id"));
  DAT_TRY(num_stabs, f.u16("num_stabs"));
  // Example: with 3 stabs the record is 8 header bytes plus 6, so 2 skipped bytes bring it to 16;
  // with 2 stabs it is already 12.
  DAT_TRY_SET(p.stab_list, f("stab_list", [&](RecordCursor& c) {
                return detail::read_u16_list(c, num_stabs);
              }));
  // Keeps the record a multiple of 4 bytes long. Skipped, not read: a record that ends the
  // data needs no padding bytes.
  if (num_stabs % 2 != 0) cur.skip(2);
  return p;
}

[[nodiscard]] ReadResult<BuildInfo> BuildInfo::read(RecordCursor& cur) {
  detail::Fields f(cur, "BuildInfo");
  BuildInfo b;
  DAT_TRY_SET(b.model_id, f.u32("model_id"));
  DAT_TRY_SET(b.frame, f("frame", &read_frame));
  // num_leaves is only stored; it sizes nothing here.
  DAT_TRY_SET(b.num_leaves, f.u32("num_leaves"));
  DAT_TRY(num_portals, f.u32("num_portals"));
  DAT_TRY_SET(b.portals, f("portals", [&](RecordCursor& c) {
                return detail::read_list<PortalInternal>(c, num_portals, &PortalInternal::read);
              }));
  return b;
}

[[nodiscard]] ReadResult<RestrictionTable> RestrictionTable::read(RecordCursor& cur) {
  detail::Fields f(cur, "RestrictionTable");
  RestrictionTable t;
  DAT_TRY(count, f.u16("count"));
  // The bucket size only moves the cursor; the entry count alone sets how many pairs are read.
  DAT_TRY(bucket_size, f.u16("_bucket_size"));
  (void)bucket_size;
  const auto read_word = [](RecordCursor& c) { return c.read_u32(); };
  DAT_TRY_VOID(f("tables", [&](RecordCursor& c) {
    // Each entry is a u32 key followed by a u32 value.
    return detail::read_map_into(c, count, read_word, read_word, t.tables);
  }));
  return t;
}

[[nodiscard]] ReadResult<LandblockInfo> LandblockInfo::read(RecordCursor& cur) {
  detail::Fields f(cur, "LandblockInfo");
  LandblockInfo info;
  DAT_TRY_SET(info.id, f.u32("id"));
  DAT_TRY_SET(info.num_cells, f.u32("num_cells"));
  DAT_TRY(num_objects, f.u32("num_objects"));
  DAT_TRY_SET(info.objects, f("objects", [&](RecordCursor& c) {
                return detail::read_list<Stab>(c, num_objects, &Stab::read);
              }));
  // The building count is a u16, unlike the u32 object count, and pack_mask sits between this
  // count and the list it sizes.
  DAT_TRY(num_buildings, f.u16("num_buildings"));
  DAT_TRY_SET(info.pack_mask, f.u16("pack_mask"));
  DAT_TRY_SET(info.buildings, f("buildings", [&](RecordCursor& c) {
                return detail::read_list<BuildInfo>(c, num_buildings, &BuildInfo::read);
              }));
  // Only bit 0 of pack_mask is tested; when it is clear, restriction_tables keeps its default
  // value.
  if (info.pack_mask & 1) {
    DAT_TRY_SET(info.restriction_tables, f("restriction_tables", &RestrictionTable::read));
  }
  return info;
}

[[nodiscard]] DatResult<LandblockInfo> LandblockInfo::unpack(std::span<const std::uint8_t> bytes) {
  return detail::read_whole_dat<LandblockInfo>(bytes, &LandblockInfo::read);
}

}  // namespace dat
