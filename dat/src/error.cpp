/*
 * Turns errors into text. IoError::text gives fixed wording for the end-of-file and zero-write
 * kinds and the platform's strerror text for Os. DatError::message builds a one-line, user-facing
 * sentence for each variant. DatError::debug builds a struct-like form with quoted strings.
 * DatError::cause gives the wrapped lower-level error's text where there is one. Paths in both
 * forms go through display_path, so a path holding any bytes can still be formatted as UTF-8.
 */
#include "dat/error.hpp"

#include <fmt/format.h>

#include <cstring>

#include "dat/utf8.hpp"

namespace dat {

namespace {

// Overloaded merges the lambdas into one visitor, so std::visit calls the lambda whose parameter
// type matches the variant's active alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string IoError::text() const {
  switch (kind) {
    case Kind::UnexpectedEof:
      return "failed to fill whole buffer";
    case Kind::WriteZero:
      return "failed to write whole buffer";
    // Os leaves the switch and falls to the strerror line below; a kind value outside the listed
    // cases does too.
    case Kind::Os:
      break;
  }
  return std::strerror(code);
}

std::string display_path(const std::filesystem::path& path) {
  std::string_view rest = path.native();
  std::string out;
  out.reserve(rest.size());
  // Each round consumes seq.length bytes whether the sequence is valid or not. An invalid sequence
  // is emitted as one U+FFFD replacement character, the three UTF-8 bytes EF BF BD.
  while (!rest.empty()) {
    const Utf8Sequence seq = utf8_sequence(rest);
    if (seq.valid) {
      out.append(rest.substr(0, seq.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    rest.remove_prefix(seq.length);
  }
  return out;
}

std::string DatError::message() const {
  // Ids print as eight uppercase hex digits: id 0x1A2B gives "File ID 00001A2B not found in
  // provider".
  return std::visit(
      Overloaded{
          [](const Io& e) { return fmt::format("IO error: {}", e.error.text()); },
          [](const BinRead& e) { return fmt::format("Binary read error: {}", e.error.text()); },
          [](const NotFound& e) { return fmt::format("File ID {:08X} not found in provider", e.id); },
          [](const DuplicateId& e) { return fmt::format("Duplicate File ID {:08X} detected", e.id); },
          [](const DuplicateNamespacedId& e) {
            return fmt::format("Duplicate namespaced file {}:{:08X} detected", e.namespace_,
                               e.file_id);
          },
          [](const InvalidMagic& e) { return fmt::format("Invalid magic for format: {}", e.format); },
          [](const UnsupportedVersion& e) {
            return fmt::format("Unsupported version: {}", e.version);
          },
          [](const InvalidNamespace& e) {
            return fmt::format("Invalid namespace: {}", e.namespace_);
          },
          [](const Corruption& e) { return fmt::format("Corruption detected: {}", e.what); },
          [](const DecompressionFailed& e) {
            return fmt::format("Failed to recover compressed file {:08X}", e.id);
          },
          [](const PathError& e) {
            return fmt::format("Failed to open file at {}: {}", display_path(e.path),
                               e.source.text());
          },
          [](const Other& e) { return fmt::format("Other error: {}", e.what); },
      },
      value);
}

// Only Io, BinRead and PathError wrap a lower-level error, so only they have a cause; message()
// already embeds that same text.
std::optional<std::string> DatError::cause() const {
  if (const auto* e = std::get_if<Io>(&value)) return e->error.text();
  if (const auto* e = std::get_if<BinRead>(&value)) return e->error.text();
  if (const auto* e = std::get_if<PathError>(&value)) return e->source.text();
  return std::nullopt;
}

// The {:?} specifier quotes and escapes strings. Ids print in decimal here, unlike the hex used by
// message().
std::string DatError::debug() const {
  return std::visit(
      Overloaded{
          [](const Io& e) { return fmt::format("Io({:?})", e.error.text()); },
          [](const BinRead& e) { return fmt::format("BinRead({:?})", e.error.text()); },
          [](const NotFound& e) { return fmt::format("NotFound({})", e.id); },
          [](const DuplicateId& e) { return fmt::format("DuplicateId({})", e.id); },
          [](const DuplicateNamespacedId& e) {
            // Doubled braces print as a literal { and }.
            return fmt::format("DuplicateNamespacedId {{ namespace: {:?}, file_id: {} }}",
                               e.namespace_, e.file_id);
          },
          [](const InvalidMagic& e) { return fmt::format("InvalidMagic({:?})", e.format); },
          [](const UnsupportedVersion& e) {
            return fmt::format("UnsupportedVersion({})", e.version);
          },
          [](const InvalidNamespace& e) {
            return fmt::format("InvalidNamespace({:?})", e.namespace_);
          },
          [](const Corruption& e) { return fmt::format("Corruption({:?})", e.what); },
          [](const DecompressionFailed& e) {
            return fmt::format("DecompressionFailed({})", e.id);
          },
          [](const PathError& e) {
            return fmt::format("PathError {{ path: {:?}, source: {:?} }}", display_path(e.path),
                               e.source.text());
          },
          [](const Other& e) { return fmt::format("Other({:?})", e.what); },
      },
      value);
}

}  // namespace dat
