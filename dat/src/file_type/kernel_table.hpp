#pragma once
// The kernel table behind the seam of dat/file_type/pixel_kernels.hpp: one table of loops
// per instruction set, each loop at its best path up to that set.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dat/file_type/pixel_kernels.hpp"

namespace dat::kernels::detail {

struct PixelKernels {
  // n pixels of a direct format from the packed source to RGBA8.
  using Direct = void (*)(const std::uint8_t* s, std::uint8_t* d, std::uint64_t n);
  // n paletted pixels; every index is below the number of output words `w` holds.
  using Palette8 = void (*)(const std::uint8_t* s, const std::uint32_t* w, std::size_t colours,
                            std::uint8_t* d, std::uint64_t n);
  using Palette16 = void (*)(const std::uint8_t* s, const std::uint32_t* w, std::uint8_t* d,
                             std::uint64_t n);
  // The largest index among n pixels.
  using MaxIndex = std::uint32_t (*)(const std::uint8_t* s, std::uint64_t n);
  // A whole DXT image, as dxt.hpp defines it.
  using Dxt = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> data,
                                            std::uint32_t width, std::uint32_t height);

  Direct grey;     // A8, L8
  Direct bgra;     // A8R8G8B8
  Direct r8g8b8;   // bytes B, G, R
  Direct b8g8r8;   // bytes R, G, B
  Palette8 palette8;
  Palette16 palette16;
  MaxIndex max_index8;
  MaxIndex max_index16;
  Dxt dxt1, dxt3, dxt5;
};

// The table for `isa`; an instruction set the build cannot run falls back to the best below.
const PixelKernels& table(Isa isa);

}  // namespace dat::kernels::detail
