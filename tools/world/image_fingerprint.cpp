/*
 * Hashes an image's size and then its pixels with one streaming XXH3-128 state, and writes the
 * digest out as hex.
 */
#include "world/image_fingerprint.hpp"

// The state on the stack needs the library's static-linking declarations.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <array>

namespace world {

std::string image_fingerprint(std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgba) {
  std::array<std::uint8_t, 8> size{};
  for (int i = 0; i < 4; ++i) {
    // Shifting fixes the byte order whatever the host's: width 0x0102 gives the bytes 02 01 00 00.
    size[i] = static_cast<std::uint8_t>(width >> (8 * i));
    size[4 + i] = static_cast<std::uint8_t>(height >> (8 * i));
  }
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_128bits_reset(&state);
  XXH3_128bits_update(&state, size.data(), size.size());
  XXH3_128bits_update(&state, rgba.data(), rgba.size());
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  // Each of the 16 digest bytes gives two digits, high nibble first: 0xA3 becomes "a3".
  for (const unsigned char byte : canonical.digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

}  // namespace world
