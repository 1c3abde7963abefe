#pragma once
// Little-endian loads and stores, in one place. The archive's values are little-endian and
// the readers take them by copying their bytes, which is right only on a little-endian host:
// the assertion below says so, so that a build for any other host stops here instead of
// reading every value byte-swapped.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the DAT readers assume a little-endian host: values are loaded by copying bytes");

namespace dat {

// The value of type T whose little-endian bytes start at `p`.
template <class T>
  requires std::is_trivially_copyable_v<T>
inline T load_le(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

inline std::uint16_t load_le16(const void* p) { return load_le<std::uint16_t>(p); }
inline std::uint32_t load_le32(const void* p) { return load_le<std::uint32_t>(p); }
inline std::uint64_t load_le64(const void* p) { return load_le<std::uint64_t>(p); }

// Writes the little-endian bytes of `value` to `p`.
template <class T>
  requires std::is_trivially_copyable_v<T>
inline void store_le(void* p, T value) {
  std::memcpy(p, &value, sizeof(T));
}

inline void store_le32(void* p, std::uint32_t value) { store_le(p, value); }

}  // namespace dat
