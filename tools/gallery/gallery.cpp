#include "gallery/gallery.hpp"

#include <fmt/format.h>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <optional>
#include <system_error>
#include <unordered_set>

#include "gallery/atlas.hpp"
#include "dat/error.hpp"
#include "page/folder_files.hpp"
#include "gallery/gallery_data.hpp"
#include "gallery/gallery_page_assets.hpp"
#include "page/page_assets.hpp"
#include "pictures/png_encode.hpp"
#include "run/staged_outputs.hpp"

namespace gallery {

using page::Causes;
using page::create_subfolder;
using page::write_file;
using page::write_text;
using pictures::encode_png_rgb;

namespace fs = std::filesystem;

namespace {

// Present in every gallery folder: what make_folder_beside looks for before it replaces one.
constexpr const char* kMarker = ".quorvane-gallery";
constexpr std::string_view kMarkerText =
    "A gallery written by quorvane-world: open index.html. Writing a new gallery here "
    "replaces this folder whole.\n";

bool thumbnail_fits(std::size_t size, std::uint32_t tile) {
  if (size % 3 != 0) return false;
  const std::size_t pixels = size / 3;
  return pixels % tile == 0 && pixels / tile == tile;
}

// The page relies on these: ids ascending and unique, known ids in the landblocks, one
// thumbnail of the announced size per surface (or none, drawn as a grey tile).
[[nodiscard]] std::expected<void, Causes> validate_input(const GalleryInput& input) {
  if (input.tile == 0) return std::unexpected(Causes{"the thumbnail edge is 0"});
  std::unordered_set<std::uint32_t> known;
  known.reserve(input.surfaces.size() + input.failures.size());
  for (std::size_t i = 0; i < input.surfaces.size(); ++i) {
    const auto& s = input.surfaces[i];
    if (i != 0 && s.id <= input.surfaces[i - 1].id) {
      return std::unexpected(
          Causes{fmt::format("surface 0x{:08X} out of ascending order", s.id)});
    }
    if (!s.thumbnail.empty() && !thumbnail_fits(s.thumbnail.size(), input.tile)) {
      return std::unexpected(Causes{fmt::format(
          "surface 0x{:08X}: thumbnail of {} bytes, not {} x {} RGB pixels", s.id,
          s.thumbnail.size(), input.tile, input.tile)});
    }
    known.insert(s.id);
  }
  for (std::size_t i = 0; i < input.failures.size(); ++i) {
    const auto& f = input.failures[i];
    if (i != 0 && f.id <= input.failures[i - 1].id) {
      return std::unexpected(
          Causes{fmt::format("failed surface 0x{:08X} out of ascending order", f.id)});
    }
    if (!known.insert(f.id).second) {
      return std::unexpected(
          Causes{fmt::format("surface 0x{:08X} both decoded and failed", f.id)});
    }
  }
  for (std::size_t i = 0; i < input.landblocks.size(); ++i) {
    const auto& lb = input.landblocks[i];
    if (i != 0 && lb.key <= input.landblocks[i - 1].key) {
      return std::unexpected(
          Causes{fmt::format("landblock 0x{:04X} out of ascending order", lb.key)});
    }
    for (std::uint32_t id : lb.surfaces) {
      if (!known.contains(id)) {
        return std::unexpected(Causes{fmt::format(
            "landblock 0x{:04X} uses surface 0x{:08X}, neither decoded nor failed", lb.key, id)});
      }
    }
  }
  return {};
}

// Every atlas of the page, encoded and written on the arena's threads (the heaviest part of a
// gallery). Each file's bytes depend on its surfaces alone, so the folder is the same whatever
// the number of threads; a failure is reported for the first atlas, in order, that failed.
[[nodiscard]] std::expected<void, Causes> write_atlases(std::span<const GallerySurface> all,
                                                       const AtlasLayout& layout, const fs::path& root,
                                                       const std::atomic<bool>& stop) {
  const std::size_t count = (all.size() + layout.per_atlas - 1) / layout.per_atlas;
  std::vector<std::optional<Causes>> errors(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t a) {
    if (stop.load(std::memory_order_relaxed)) return;
    const std::size_t first = a * layout.per_atlas;
    const auto part = all.subspan(first, std::min<std::size_t>(layout.per_atlas, all.size() - first));
    const AtlasImage image = build_atlas(part, layout);
    const std::string name = fmt::format("pictures/{}.png", a);
    // libdeflate without row filters: several times faster than libpng's deflate, a little
    // larger.
    auto png = encode_png_rgb(image.rgb, image.width, image.height, pictures::PngEffort::Quick);
    if (!png) errors[a] = Causes{fmt::format("encode {}", name), png.error()};
    else if (auto w = write_file(root, name, *png); !w) errors[a] = std::move(w.error());
  });
  if (stop.load(std::memory_order_relaxed)) return std::unexpected(Causes{"interrupted"});
  for (auto& e : errors)
    if (e) return std::unexpected(std::move(*e));
  return {};
}

// The larger views, each its own file: the page loads one only when its details open. Returns
// the ids written.
[[nodiscard]] std::expected<std::unordered_set<std::uint32_t>, Causes> write_previews(
    const GalleryInput& input, const fs::path& root, const std::atomic<bool>& stop) {
  std::unordered_set<std::uint32_t> previews;
  if (!input.previews) return previews;
  if (auto made = create_subfolder(root, "previews"); !made) return std::unexpected(std::move(made.error()));
  std::unordered_set<std::uint32_t> decoded;
  for (const auto& s : input.surfaces) decoded.insert(s.id);
  auto read = input.previews([&](std::uint32_t id, std::span<const std::uint8_t> image)
                                 -> std::expected<void, Causes> {
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(Causes{"interrupted"});
    if (!decoded.contains(id)) return {};  // only decoded surfaces have details
    if (auto w = write_file(root, preview_name(id), image); !w) return w;
    previews.insert(id);
    return {};
  });
  if (!read) {
    Causes causes{read.error().message};
    for (auto& c : read.error().causes) causes.push_back(c);
    return std::unexpected(std::move(causes));
  }
  return previews;
}

[[nodiscard]] std::expected<void, Causes> write_content(const GalleryInput& input, const fs::path& root,
                                          const std::atomic<bool>& stop) {
  for (const char* sub : {"data", "data/stats", "data/landblocks", "pictures"}) {
    if (auto made = create_subfolder(root, sub); !made) return made;
  }
  for (const auto& asset : page::shared_assets()) {
    if (auto w = write_file(root, asset.name, asset.bytes); !w) return w;
  }
  for (const auto& asset : page_assets()) {
    if (auto w = write_file(root, asset.name, asset.bytes); !w) return w;
  }
  const AtlasLayout layout = atlas_layout(input.tile, input.pictures_per_atlas);
  // The atlases are written while the previews are copied out of the database and the data
  // files built beside them: the one waits mostly on the processor, the other on the disk.
  std::expected<void, Causes> atlases;
  std::expected<std::unordered_set<std::uint32_t>, Causes> previews = std::unordered_set<std::uint32_t>{};
  std::vector<DataFile> data;
  const std::size_t atlas_count = (input.surfaces.size() + layout.per_atlas - 1) / layout.per_atlas;
  tbb::parallel_invoke([&] { atlases = write_atlases(input.surfaces, layout, root, stop); },
                       [&] {
                         previews = write_previews(input, root, stop);
                         if (previews) data = build_data_files(input, layout, atlas_count, *previews);
                       });
  if (!atlases) return atlases;
  if (!previews) return std::unexpected(std::move(previews.error()));
  for (const auto& file : data) {
    if (auto w = write_text(root, file.name, file.text); !w) return w;
  }
  // Last: a folder with the marker is a whole gallery.
  return write_text(root, kMarker, kMarkerText);
}

}  // namespace

const tools::FolderKind& gallery_folder_kind() {
  static const tools::FolderKind kind{"a gallery", kMarker, nullptr};
  return kind;
}

std::string gallery_context(const fs::path& dir) {
  return fmt::format("write gallery {}", dat::display_path(dir));
}

[[nodiscard]] std::expected<void, tools::Failure> write_gallery(const GalleryInput& input, const fs::path& folder,
                                                  const fs::path& dir, const std::atomic<bool>& stop) {
  auto failure = [&](Causes causes) {
    return std::unexpected(tools::Failure{gallery_context(dir), std::move(causes)});
  };
  if (auto valid = validate_input(input); !valid) return failure(std::move(valid.error()));
  if (auto written = write_content(input, folder, stop); !written) return failure(std::move(written.error()));
  return {};
}

}  // namespace gallery
