// Palette::unpack over arbitrary record bytes.

#include "dat/file_type/palette.hpp"
#include "fuzz/fuzz_input.hpp"

// Unpacks arbitrary bytes as a Palette; a success needs 8 bytes plus 4 per colour, and a failure
// needs non-empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto palette = dat::Palette::unpack(std::span<const std::uint8_t>(data, size));
  if (palette) {
    FUZZ_CHECK(8 + 4 * palette->colors.size() <= size);
  } else {
    FUZZ_CHECK(!palette.error().text().empty());
  }
  return 0;
}
