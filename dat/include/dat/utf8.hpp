#pragma once
// Reading bytes as UTF-8, for every place that shows or writes text from inputs (paths,
// archives, databases, files).

#include <cstddef>
#include <string_view>

namespace dat {

// The UTF-8 sequence at the start of `s` (not empty): how many bytes it takes, and whether it
// is valid (shortest form, no surrogates, at most U+10FFFF). An invalid one is its maximal
// subpart: the longest start of a valid sequence found there, at least one byte.
struct Utf8Sequence {
  std::size_t length = 0;
  bool valid = false;
};
Utf8Sequence utf8_sequence(std::string_view s);

}  // namespace dat
