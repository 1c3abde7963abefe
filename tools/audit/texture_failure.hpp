#pragma once
// Words for a failed pixel conversion, for the reasons the audit keeps.

#include <string>

#include "dat/file_type/texture.hpp"

namespace tools {

// For example "unsupported pixel format R5G6B5 (23)" or "pixel data holds 10 bytes, the
// image needs 48". The texture gives the sizes the message quotes.
std::string texture_failure_text(const dat::TextureDecodeError& error, const dat::Texture& texture);

// "R8G8B8", "DXT1", … or "code 22" for a format without a name.
std::string texture_format_name(dat::TextureFormat format);

}  // namespace tools
