/*
 * Turns a texture's pixel format and a failed RGBA conversion into the words the surface audit
 * stores as reasons. texture_format_name maps each named format kind to its text.
 * texture_failure_text visits the decode error's variant and quotes the texture's own width,
 * height, data size and format wherever the error alternative carries none of them.
 */
#include "audit/texture_failure.hpp"

#include <fmt/format.h>

#include <type_traits>

namespace tools {

// Other, and any kind the switch does not name, leaves the switch and is shown by its raw code,
// e.g. raw 22 gives "code 22".
std::string texture_format_name(dat::TextureFormat format) {
  using K = dat::TextureFormat::Kind;
  switch (format.kind) {
    case K::Undefined: return "Undefined";
    case K::R8G8B8: return "R8G8B8";
    case K::A8R8G8B8: return "A8R8G8B8";
    case K::R5G6B5: return "R5G6B5";
    case K::A4R4G4B4: return "A4R4G4B4";
    case K::A8: return "A8";
    case K::P8: return "P8";
    case K::Index16: return "Index16";
    case K::B8G8R8: return "B8G8R8";
    case K::L8: return "L8";
    case K::Dxt1: return "DXT1";
    case K::Dxt3: return "DXT3";
    case K::Dxt5: return "DXT5";
    case K::Other: break;
  }
  return fmt::format("code {}", format.raw);
}

std::string texture_failure_text(const dat::TextureDecodeError& error, const dat::Texture& texture) {
  using E = dat::TextureDecodeError;
  return std::visit(
      [&](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        // This alternative carries its own format, printed both as a name and as the raw number.
        if constexpr (std::is_same_v<T, E::UnsupportedFormat>) {
          return fmt::format("unsupported pixel format {} ({})", texture_format_name(e.format),
                             e.format.raw);
        } else if constexpr (std::is_same_v<T, E::InsufficientData>) {
          return fmt::format("pixel data of {} bytes is too short for {} x {} {}",
                             texture.source_data.size(), texture.width, texture.height,
                             texture_format_name(texture.format()));
        } else if constexpr (std::is_same_v<T, E::DimensionOverflow>) {
          return fmt::format("image of {} x {} pixels is too large", texture.width, texture.height);
        } else if constexpr (std::is_same_v<T, E::MissingPalette>) {
          return fmt::format("{} texture names no palette", texture_format_name(texture.format()));
        } else if constexpr (std::is_same_v<T, E::PaletteIndexOutOfRange>) {
          return "a pixel's palette index is beyond the palette's colours";
        } else {
          // Every alternative not matched above lands here and is quoted through its message
          // field.
          return fmt::format("palette fetch failed: {}", e.message);
        }
      },
      error.value);
}

}  // namespace tools
