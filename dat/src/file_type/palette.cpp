#include "dat/file_type/palette.hpp"

#include "../record_reader.hpp"

namespace dat {

ReadResult<Palette> Palette::read(RecordCursor& cur) {
  detail::Fields f(cur, "Palette");
  Palette p;
  DAT_TRY_SET(p.id, f.u32("id"));
  DAT_TRY_SET(p.colors, f("colors", &detail::read_counted_u32_list));
  return p;
}

ReadResult<Palette> Palette::unpack(std::span<const std::uint8_t> bytes) {
  return detail::read_whole(bytes, &Palette::read);
}

}  // namespace dat
