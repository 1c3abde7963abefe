#pragma once
// The seam of the fast pixel kernels. The pixel conversions of Texture::to_rgba8 and the DXT
// decoders have a scalar path and vector paths (SSE2, SSSE3, AVX-512 VBMI), chosen once at
// run time for the CPU. Every path writes exactly the bytes of the scalar one; the entry
// points below run the conversions with the kernels limited to a given instruction set, so
// that tests and fuzz targets can compare each variant the CPU supports with the scalar one.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "dat/file_type/texture.hpp"

namespace dat::kernels {

// The instruction sets of the kernels, each including the ones before it.
enum class Isa : std::uint8_t { Scalar, Sse2, Ssse3, Vbmi };

std::string_view isa_name(Isa isa);

// The instruction sets this build and this CPU can run, Scalar first, best last.
std::span<const Isa> supported_isas();

// The best of them: what Texture::to_rgba8 and the DXT decoders of dxt.hpp use.
Isa best_isa();

// Texture::to_rgba8 and the DXT decoders, with every kernel at its best path up to `isa`
// (an instruction set that supported_isas() lists).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, TextureDecodeError> to_rgba8(const Texture& texture,
                                                                      const PaletteFetch& fetch,
                                                                      Isa isa);
std::vector<std::uint8_t> decompress_dxt1(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height, Isa isa);
std::vector<std::uint8_t> decompress_dxt3(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height, Isa isa);
std::vector<std::uint8_t> decompress_dxt5(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height, Isa isa);

}  // namespace dat::kernels
