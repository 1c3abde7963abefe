/*
 * Works through text one UTF-8 sequence at a time through utf8_length, which accepts only
 * well-formed sequences. terminal_safe writes controls and invalid bytes as \xNN, and valid_utf8
 * writes each invalid byte as U+FFFD; both copy every other sequence unchanged. terminal_report
 * applies terminal_safe to a Failure's message and causes before format_report.
 */
#include "safe_text.hpp"

#include <fmt/format.h>

namespace tools {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (shortest form, no surrogates,
// at most U+10FFFF), or 0.
std::size_t utf8_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // The second byte's bounds narrow for E0 and F0 (overlong forms), ED (surrogates, e.g. ED A0 80
  // fails since A0 > 9F) and F4 (above U+10FFFF). C0, C1 and F5 to FF are rejected as lead bytes.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end counts as invalid from its lead byte.
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = utf8_length(text);
    const auto c = static_cast<unsigned char>(text[0]);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, hence the second test.
    const bool control = (n == 1 && (c < 0x20 || c == 0x7F)) ||
                         (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    if (n == 0 || control) {
      for (std::size_t i = 0; i < (n == 0 ? 1 : n); ++i)
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      // An invalid byte advances by one only, so a valid sequence right after it survives.
      text.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

std::string terminal_report(const Failure& f) {
  Failure safe{terminal_safe(f.message), {}};
  for (const auto& cause : f.causes) safe.causes.push_back(terminal_safe(cause));
  return format_report(safe);
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = utf8_length(text);
    if (n == 0) {
      // One U+FFFD is written per invalid byte: a trailing E2 82 gives two.
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace tools
