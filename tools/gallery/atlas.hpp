#pragma once
// Thumbnails packed into atlas images: atlas k holds surfaces k * per_atlas onwards, row by
// row, `cols` to a row. With per_atlas 1 every surface is its own picture.

#include <cstdint>
#include <span>
#include <vector>

#include "gallery/gallery.hpp"

namespace gallery {

struct AtlasLayout {
  std::uint32_t tile = 64;
  std::uint32_t per_atlas = 256;
  std::uint32_t cols = 16;
};

// The layout for `requested` thumbnails per atlas (0 counts as 1), reduced so that an atlas
// holds at most about a million pixels whatever the tile; cols is the smallest whole
// square root.
AtlasLayout atlas_layout(std::uint32_t tile, std::uint32_t requested);

struct AtlasImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// The atlas of `surfaces` (at most per_atlas of them, each with a tile x tile thumbnail);
// slots past the last surface of its last row are dark grey.
AtlasImage build_atlas(std::span<const GallerySurface> surfaces, const AtlasLayout& layout);
// The same from the thumbnails' pixels alone (tile x tile RGB each; empty: no picture).
AtlasImage build_atlas(std::span<const std::span<const std::uint8_t>> thumbnails, const AtlasLayout& layout);

}  // namespace gallery
