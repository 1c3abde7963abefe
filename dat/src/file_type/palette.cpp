/*
 * Reads a palette as an id followed by a u32-counted list of colour words. unpack runs that reader
 * over a byte span through read_whole.
 */
#include "dat/file_type/palette.hpp"

#include "dat/src/record_reader.hpp"

namespace dat {

[[nodiscard]] ReadResult<Palette> Palette::read(RecordCursor& cur) {
  using detail::field;
  return detail::read_fields<Palette>(cur, "Palette", field(&Palette::id, "id"),
                                      field(&Palette::colors, "colors", &detail::read_counted_u32_list));
}

[[nodiscard]] ReadResult<Palette> Palette::unpack(std::span<const std::uint8_t> bytes) {
  return detail::read_whole(bytes, &Palette::read);
}

}  // namespace dat
