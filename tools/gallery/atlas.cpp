/*
 * Sizes thumbnail atlases and packs tile x tile RGB thumbnails into one atlas image, row by row.
 * Slots past the last thumbnail are filled dark grey, and a thumbnail with no pixels becomes a
 * lighter grey tile.
 */
#include "gallery/atlas.hpp"

#include <algorithm>

namespace gallery {

namespace {
// 2^20 = 1,048,576 pixels: the most one atlas may hold.
constexpr std::uint64_t kAtlasPixelBudget = std::uint64_t{1} << 20;
constexpr std::uint8_t kEmptySlot = 32;
// The grey of a surface whose picture the audit could not encode.
constexpr std::uint8_t kNoPicture = 96;
}  // namespace

AtlasLayout atlas_layout(std::uint32_t tile, std::uint32_t requested) {
  AtlasLayout layout;
  layout.tile = tile;
  // The floor of 1 on both values keeps a tile of 0 from dividing by zero. Tile 64 gives area 4096
  // and fits 256, so a request of 1000 becomes 256. Tile 2000 gives fits 0, raised to 1.
  const std::uint64_t area = std::max<std::uint64_t>(1, std::uint64_t{tile} * tile);
  const std::uint64_t fits = std::max<std::uint64_t>(1, kAtlasPixelBudget / area);
  layout.per_atlas = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::max<std::uint32_t>(requested, 1), fits));
  std::uint32_t cols = 1;
  while (std::uint64_t{cols} * cols < layout.per_atlas) ++cols;
  layout.cols = cols;
  return layout;
}

AtlasImage build_atlas(std::span<const GallerySurface> surfaces, const AtlasLayout& layout) {
  std::vector<std::span<const std::uint8_t>> thumbnails;
  thumbnails.reserve(surfaces.size());
  for (const GallerySurface& s : surfaces) thumbnails.emplace_back(s.thumbnail);
  return build_atlas(thumbnails, layout);
}

AtlasImage build_atlas(std::span<const std::span<const std::uint8_t>> thumbnails, const AtlasLayout& layout) {
  AtlasImage image;
  const std::uint64_t count = thumbnails.size();
  // The width uses min(cols, count), so an atlas of fewer thumbnails than a row is only as wide as
  // they are. With cols 8 and count 10 the image is 8 tiles wide and 2 rows high, and the last 6
  // slots stay dark.
  const std::uint64_t cols = std::min<std::uint64_t>(layout.cols, count);
  const std::uint64_t rows = (count + layout.cols - 1) / layout.cols;
  const std::uint64_t tile = layout.tile;
  image.width = static_cast<std::uint32_t>(cols * tile);
  image.height = static_cast<std::uint32_t>(rows * tile);
  // Bytes in one row of pixels across the whole atlas.
  const std::uint64_t stride = cols * tile * 3;
  image.rgb.assign(stride * rows * tile, kEmptySlot);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto thumb = thumbnails[i];
    const std::uint64_t x0 = (i % layout.cols) * tile;
    const std::uint64_t y0 = (i / layout.cols) * tile;
    if (thumb.empty()) {
      // A surface without a picture: a flat grey tile.
      for (std::uint64_t y = 0; y < tile; ++y)
        std::fill_n(image.rgb.data() + (y0 + y) * stride + x0 * 3, tile * 3, kNoPicture);
      continue;
    }
    // The thumbnail is read as `tile` rows of tile * 3 bytes each, copied into the slot's rows.
    for (std::uint64_t y = 0; y < tile; ++y) {
      std::copy_n(thumb.data() + y * tile * 3, tile * 3,
                  image.rgb.data() + (y0 + y) * stride + x0 * 3);
    }
  }
  return image;
}

}  // namespace gallery
