/*
 * Measures the UTF-8 sequence at the start of s, returning the bytes it spans and whether they
 * form one complete, well-formed character.
 */
#include "dat/utf8.hpp"

namespace dat {

Utf8Sequence utf8_sequence(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return {1, true};
  // The length of the sequence and the allowed range of its second byte.
  std::size_t len = 0;
  // The narrowed second-byte ranges reject overlong forms, surrogates and values above U+10FFFF; a
  // truncated E2 82 returns {2, false}.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  if (len == 0) return {1, false};
  std::size_t k = 1;
  while (k < len && k < s.size()) {
    const unsigned char b = byte(k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    ++k;
  }
  return {k, k == len};
}

}  // namespace dat
