/*
 * Decodes a setup model from a RecordCursor: part ids, optional parent indices and scales, two
 * keyed location maps, keyed placements of per-part frames with animation hooks, collision
 * cylinders and spheres, a fixed block of scalar words, two spheres, keyed lights and a fixed set
 * of optional ids. The small records go through detail::read_fields, which reads the named fields
 * in the listed order. The larger ones read step by step with DAT_TRY macros, which stop at the
 * first failing read. SetupModel::unpack drives the whole read, and the part count it reads early
 * sizes several later lists.
 */
#include "dat/file_type/setup_model.hpp"

#include <fmt/format.h>

#include "dat/src/record_reader.hpp"
#include "dat/shared_records.hpp"

namespace dat {

using detail::field;

[[nodiscard]] ReadResult<LocationType> LocationType::read(RecordCursor& cur) {
  using L = LocationType;
  return detail::read_fields<L>(cur, "LocationType", field(&L::part_id, "part_id"),
                                field(&L::frame, "frame", &read_frame));
}

[[nodiscard]] ReadResult<CylSphere> CylSphere::read(RecordCursor& cur) {
  using C = CylSphere;
  return detail::read_fields<C>(cur, "CylSphere", field(&C::origin, "origin", &read_vector3),
                                field(&C::radius, "radius"), field(&C::height, "height"));
}

[[nodiscard]] ReadResult<LightInfo> LightInfo::read(RecordCursor& cur) {
  using L = LightInfo;
  return detail::read_fields<L>(
      cur, "LightInfo", field(&L::viewer_space_location, "viewer_space_location", &read_frame),
      field(&L::color, "color"), field(&L::intensity, "intensity"), field(&L::falloff, "falloff"),
      field(&L::cone_angle, "cone_angle"));
}

namespace {

// Payload bytes after the 8-byte head, by hook type; type 5 is variable and handled apart.
// clang-format off
constexpr std::array<std::uint8_t, 27> kHookPayloadSize = {
    0, 4, 4, 28, 0, 0, 4, 16, 12, 16, 12, 16, 8, 40,
    4, 4, 4, 0,  4, 8, 12, 16, 12, 8, 12, 4, 40,
};
// clang-format on
constexpr std::uint32_t kVariableHookType = 5;

// Reads `count` raw bytes one value at a time, so a short read is the plain end-of-data
// failure rather than the raw-run one.
[[nodiscard]] ReadResult<void> append_bytes(RecordCursor& cur, std::size_t count,
                              std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    // Bytes are pushed as they are read, so a failure leaves a partial payload, but callers then
    // return the error and drop the hook.
    DAT_TRY(b, cur.read_u8());
    out.push_back(b);
  }
  return {};
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

[[nodiscard]] ReadResult<AnimationHook> AnimationHook::read(RecordCursor& cur) {
  // Recorded before the 8-byte head, so the padding step below counts the head too.
  const std::uint64_t start = cur.position();
  AnimationHook h;
  DAT_TRY_SET(h.hook_type, cur.read_u32());
  DAT_TRY_SET(h.hook_param, cur.read_u32());
  // Types 0 through 26 are accepted; the error position reported is just after the head.
  if (h.hook_type >= kHookPayloadSize.size()) {
    return std::unexpected(ReadError::invalid_data(
        fmt::format("Unsupported AnimationHook type: 0x{:08X}", h.hook_type), cur.position()));
  }
  if (h.hook_type != kVariableHookType) {
    // Fixed types copy their payload raw, e.g. type 3 copies 28 bytes and type 0 copies none.
    DAT_TRY_VOID(append_bytes(cur, kHookPayloadSize[h.hook_type], h.payload));
    return h;
  }
  // Type 5 is one byte, then a u16 whose bit 0x8000 says a second u16 follows; both words go back
  // into the payload low byte first.
  DAT_TRY(first, cur.read_u8());
  h.payload.push_back(first);
  DAT_TRY(word, cur.read_u16());
  append_u16(h.payload, word);
  if (word & 0x8000) {
    DAT_TRY(second, cur.read_u16());
    append_u16(h.payload, second);
  }
  // The padding is measured from the hook's own first byte, not from the file's.
  const std::uint64_t misalignment = (cur.position() - start) % 4;
  // Example: without the second word the hook has read 8+1+2 = 11 bytes, so misalignment 3 reads 1
  // padding byte; with it, 13 bytes reads 3, ending at 16.
  if (misalignment != 0) {
    DAT_TRY_VOID(append_bytes(cur, 4 - misalignment, h.payload));
  }
  return h;
}

// Adds no context frames of its own.
[[nodiscard]] ReadResult<PlacementType> PlacementType::read(RecordCursor& cur, std::uint32_t num_parts) {
  // One frame per part, so num_parts must be the owning model's part count; a u32 hook count
  // follows the frames.
  PlacementType p;
  DAT_TRY_SET(p.frames, detail::read_list<Frame>(cur, num_parts, &read_frame));
  DAT_TRY(num_hooks, cur.read_u32());
  DAT_TRY_SET(p.hooks, detail::read_list<AnimationHook>(cur, num_hooks, &AnimationHook::read));
  return p;
}

namespace {

[[nodiscard]] ReadResult<std::uint32_t> read_key(RecordCursor& cur) { return cur.read_u32(); }

// A u32 count, then that many entries of a u32 key followed by a value.
template <class T, class ReadValue>
[[nodiscard]] ReadResult<void> read_counted_map(RecordCursor& cur, ReadValue&& read_value,
                                  std::unordered_map<std::uint32_t, T>& out) {
  DAT_TRY(count, cur.read_u32());
  return detail::read_map_into(cur, count, &read_key, read_value, out);
}

}  // namespace

// Adds no context frames of its own; nested field-by-field records bring theirs.
[[nodiscard]] ReadResult<SetupModel> SetupModel::unpack(RecordCursor& cur) {
  SetupModel s;
  DAT_TRY_SET(s.id, cur.read_u32());
  DAT_TRY_SET(s.flags, cur.read_u32());
  DAT_TRY(num_parts, cur.read_u32());
  // num_parts sizes this list, the parent indices and scales when present, and every placement's
  // frame list.
  DAT_TRY_SET(s.parts, detail::read_u32_list(cur, num_parts));
  // Bit 0x1 adds parent indices and bit 0x2 per-part scales; with a bit clear, that list is not
  // read at all.
  if (s.flags & 0x1) DAT_TRY_SET(s.parent_indices, detail::read_u32_list(cur, num_parts));
  if (s.flags & 0x2) {
    DAT_TRY_SET(s.part_scales, detail::read_list<common::Vector3>(cur, num_parts, &read_vector3));
  }
  // Both location maps share one layout and are read back to back in this order.
  DAT_TRY_VOID(read_counted_map(cur, &LocationType::read, s.location_map_1));
  DAT_TRY_VOID(read_counted_map(cur, &LocationType::read, s.location_map_2));

  // The placement count is signed, unlike the other counts; a negative value is rejected before
  // widening could turn it into a huge unsigned count.
  DAT_TRY(num_placements, cur.read_i32());
  if (num_placements < 0) {
    return std::unexpected(ReadError::invalid_data(
        fmt::format("SetupModel 0x{:08X} declared negative placement count {}", s.id,
                    num_placements),
        cur.position()));
  }
  DAT_TRY_VOID(detail::read_map_into(
      cur, static_cast<std::uint64_t>(num_placements), &read_key,
      [num_parts](RecordCursor& c) { return PlacementType::read(c, num_parts); }, s.placements));

  DAT_TRY(num_cyl_spheres, cur.read_u32());
  DAT_TRY_SET(s.cyl_spheres, detail::read_list<CylSphere>(cur, num_cyl_spheres, &CylSphere::read));
  DAT_TRY(num_spheres, cur.read_u32());
  DAT_TRY_SET(s.spheres, detail::read_list<common::Sphere>(cur, num_spheres, &read_sphere));
  // scalars has a fixed size, and one u32 is read into each element in order.
  for (auto& word : s.scalars) DAT_TRY_SET(word, cur.read_u32());
  DAT_TRY_SET(s.sphere_1, read_sphere(cur));
  DAT_TRY_SET(s.sphere_2, read_sphere(cur));
  DAT_TRY_VOID(read_counted_map(cur, &LightInfo::read, s.lights));
  for (auto& slot : s.optional_ids) {
    DAT_TRY(value, cur.read_u32());
    // A zero word leaves the slot as it was default-constructed, so a stored id is never 0.
    if (value != 0) slot = value;
  }
  return s;
}

}  // namespace dat
