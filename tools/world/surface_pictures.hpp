#pragma once
// What a world audit keeps of a decoded surface's picture, made in the parallel stage while
// its pixels are at hand: the gallery's thumbnail and the larger view its details show, both
// averaged over the pixels each of their pixels covers.

#include <cstdint>
#include <vector>

#include "audit/audit_record.hpp"  // tools::Decoded

namespace world {

struct SurfacePictures {
  std::vector<std::uint8_t> thumbnail_png;  // tile x tile RGB, as PNG (stored, not deflated)
  std::vector<std::uint8_t> preview_jpeg;   // pictures::preview_size of the image, as JPEG
};

// Either picture is empty when its encoder fails (it could not allocate): the surface then
// has none, which the gallery shows as a grey tile or the thumbnail alone.
SurfacePictures surface_pictures(const tools::Decoded& image, std::uint32_t tile);

}  // namespace world
