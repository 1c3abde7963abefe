/*
 * Walks text one UTF-8 sequence at a time, measured by dat::utf8_sequence, copying each valid one.
 * terminal_safe escapes control characters and invalid bytes, and valid_utf8 turns invalid bytes
 * into U+FFFD. The path and Failure forms, and print_line, all go through terminal_safe.
 */
#include "run/safe_text.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "dat/utf8.hpp"

namespace tools {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_length(std::string_view s) {
  const dat::Utf8Sequence seq = dat::utf8_sequence(s);
  return seq.valid ? seq.length : 0;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = utf8_length(text);
    const auto c = static_cast<unsigned char>(text[0]);
    // C1 characters U+0080 to U+009F are encoded as C2 80 to C2 9F, so C2 9B, for one, is written
    // as \xc2\x9b.
    const bool control = (n == 1 && (c < 0x20 || c == 0x7F)) ||
                         (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0);
    if (n == 0 || control) {
      for (std::size_t i = 0; i < (n == 0 ? 1 : n); ++i)
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      text.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

std::string shown_path(const std::filesystem::path& path) { return terminal_safe(dat::display_path(path)); }

Failure terminal_safe(const Failure& failure) {
  Failure shown{terminal_safe(failure.message), {}};
  for (const auto& cause : failure.causes) shown.causes.push_back(terminal_safe(cause));
  return shown;
}

void print_line(std::string_view line) { fmt::print(stderr, "{}\n", terminal_safe(line)); }

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = utf8_length(text);
    // Only one byte is skipped, so each bad byte gets its own U+FFFD: FF FE gives two.
    if (n == 0) {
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
