// The DXT decoders of dxt.hpp: the kernels of the best instruction set the CPU runs (the
// decoders themselves, with their variants, are in pixel_kernels.cpp).

#include "dat/file_type/dxt.hpp"

#include "dat/src/file_type/kernel_table.hpp"

namespace dat {

namespace kernels {

// Each kernels entry point calls the decoder in the table for `isa`. table() falls back to the
// best set this CPU runs that is not beyond `isa`, so any set can be requested.
std::vector<std::uint8_t> decompress_dxt1(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height, Isa isa) {
  return detail::table(isa).dxt1(data, width, height);
}

std::vector<std::uint8_t> decompress_dxt3(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height, Isa isa) {
  return detail::table(isa).dxt3(data, width, height);
}

std::vector<std::uint8_t> decompress_dxt5(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height, Isa isa) {
  return detail::table(isa).dxt5(data, width, height);
}

}  // namespace kernels

// These entry points pass best_isa(), the last entry of the supported list, so a call uses the
// furthest instruction set this build and CPU can run.
std::vector<std::uint8_t> decompress_dxt1(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height) {
  return kernels::decompress_dxt1(data, width, height, kernels::best_isa());
}

std::vector<std::uint8_t> decompress_dxt3(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height) {
  return kernels::decompress_dxt3(data, width, height, kernels::best_isa());
}

std::vector<std::uint8_t> decompress_dxt5(std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height) {
  return kernels::decompress_dxt5(data, width, height, kernels::best_isa());
}

}  // namespace dat
