#pragma once
// Texture images read from a game's data: PNG through libpng, JPEG through libjpeg, both to
// 8-bit RGBA.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "bench/labelled/image_reduce.hpp"

namespace labelled {

// By the file's extension (.png, .jpg, .jpeg; any case); the error says why it cannot be read.
[[nodiscard]] std::expected<Image, std::string> read_image(const std::filesystem::path& path);

}  // namespace labelled
