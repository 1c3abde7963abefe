#pragma once
// A decoded image's fingerprint: XXH3-128 over its width and height (each 4 bytes, little
// endian) and then its RGBA bytes, as 32 lower-case hex digits (the canonical, big-endian
// form). Two surfaces with the same fingerprint look the same, pixel for pixel.

#include <cstdint>
#include <span>
#include <string>

namespace world {

std::string image_fingerprint(std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgba);

}  // namespace world
