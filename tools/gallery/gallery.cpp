#include "gallery/gallery.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <unordered_set>

#include "gallery/atlas.hpp"
#include "dat/error.hpp"
#include "page/folder_files.hpp"
#include "gallery/gallery_data.hpp"
#include "gallery/gallery_page_assets.hpp"
#include "page/page_assets.hpp"
#include "gallery/thumbnail_pixels.hpp"
#include "pictures/png_encode.hpp"
#include "run/parallel.hpp"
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

// What ended the writing of the atlases: a thumbnail that would not decode (reported as
// gallery_input reports one), or a failure to encode or write.
struct AtlasFailure {
  bool thumbnail = false;
  Causes causes;
};

// Every atlas of the page, encoded and written on the arena's threads (the heaviest part of a
// gallery). `pixels(first, n, decoded, out)` puts the pixels of surfaces first to first + n - 1
// in `out` (spans into the input, or into `decoded` where it decodes them), or gives the cause
// of a thumbnail it could not decode. Each file's
// bytes depend on its surfaces alone, so the folder is the same whatever the number of
// threads; a failure is reported for the first atlas, in order, that failed, a thumbnail's
// before any other.
template <class Pixels>
[[nodiscard]] std::expected<void, AtlasFailure> write_atlases(std::size_t surfaces, const AtlasLayout& layout,
                                                              const fs::path& root, const std::atomic<bool>& stop,
                                                              const std::atomic<bool>& abandon, Pixels pixels) {
  const auto stopped = [&] {
    return stop.load(std::memory_order_relaxed) || abandon.load(std::memory_order_relaxed);
  };
  const std::size_t count = (surfaces + layout.per_atlas - 1) / layout.per_atlas;
  std::vector<std::optional<AtlasFailure>> errors(count);
  tools::parallel_for_each_index(count, 1, [&](std::size_t a) {
    if (stopped()) return;
    const std::size_t first = a * layout.per_atlas;
    const std::size_t n = std::min<std::size_t>(layout.per_atlas, surfaces - first);
    std::vector<std::vector<std::uint8_t>> decoded;
    std::vector<std::span<const std::uint8_t>> thumbnails;
    if (auto got = pixels(first, n, decoded, thumbnails); !got) {
      errors[a] = AtlasFailure{true, {std::move(got.error())}};
      return;
    }
    const AtlasImage image = build_atlas(thumbnails, layout);
    const std::string name = fmt::format("pictures/{}.png", a);
    // libdeflate without row filters: several times faster than libpng's deflate, a little
    // larger.
    auto png = encode_png_rgb(image.rgb, image.width, image.height, pictures::PngEffort::Quick);
    if (!png) errors[a] = AtlasFailure{false, {fmt::format("encode {}", name), png.error()}};
    else if (auto w = write_file(root, name, *png); !w) errors[a] = AtlasFailure{false, std::move(w.error())};
  });
  if (stopped()) return std::unexpected(AtlasFailure{false, {"interrupted"}});
  for (const bool thumbnail : {true, false}) {
    for (auto& e : errors)
      if (e && e->thumbnail == thumbnail) return std::unexpected(std::move(*e));
  }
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

// The folder's subfolders and the page's fixed files.
[[nodiscard]] std::expected<void, Causes> write_frame(const fs::path& root) {
  for (const char* sub : {"data", "data/stats", "data/landblocks", "pictures"}) {
    if (auto made = create_subfolder(root, sub); !made) return made;
  }
  for (const auto& asset : page::shared_assets()) {
    if (auto w = write_file(root, asset.name, asset.bytes); !w) return w;
  }
  for (const auto& asset : page_assets()) {
    if (auto w = write_file(root, asset.name, asset.bytes); !w) return w;
  }
  return {};
}

// The previews copied out of the database and the data files built and written, the atlases
// (written meanwhile) waited for with `wait_atlases` before them: a failure of the atlases is
// reported first, and the marker is written last.
template <class WaitAtlases>
[[nodiscard]] std::expected<void, Causes> write_rest(const GalleryInput& input, const AtlasLayout& layout,
                                                     const fs::path& root, const std::atomic<bool>& stop,
                                                     WaitAtlases wait_atlases) {
  // The landblocks' files are built while the previews are copied (the files of the surfaces
  // say which have one).
  std::vector<DataFile> landblock_files;
  tools::RunBeside landblocks([&] { landblock_files = build_landblock_files(input); });
  auto previews = write_previews(input, root, stop);
  std::vector<DataFile> data;
  const std::size_t atlas_count = (input.surfaces.size() + layout.per_atlas - 1) / layout.per_atlas;
  if (previews) data = build_surface_files(input, layout, atlas_count, *previews);
  landblocks.wait();
  for (DataFile& f : landblock_files) data.push_back(std::move(f));
  if (auto atlases = wait_atlases(); !atlases) return atlases;
  if (!previews) return std::unexpected(std::move(previews.error()));
  for (const auto& file : data) {
    if (auto w = write_text(root, file.name, file.text); !w) return w;
  }
  // Last: a folder with the marker is a whole gallery.
  return write_text(root, kMarker, kMarkerText);
}

[[nodiscard]] std::expected<void, Causes> write_content(const GalleryInput& input, const fs::path& root,
                                          const std::atomic<bool>& stop) {
  if (auto framed = write_frame(root); !framed) return framed;
  const AtlasLayout layout = atlas_layout(input.tile, input.pictures_per_atlas);
  // The atlases are written while the previews are copied out of the database and the data
  // files built beside them: the one waits mostly on the processor, the other on the disk.
  const std::atomic<bool> never{false};
  std::expected<void, AtlasFailure> atlases;
  // The thumbnails are the input's own pixels.
  const auto pixels = [&](std::size_t first, std::size_t n, std::vector<std::vector<std::uint8_t>>&,
                          std::vector<std::span<const std::uint8_t>>& out) -> std::expected<void, std::string> {
    for (std::size_t i = first; i < first + n; ++i) out.emplace_back(input.surfaces[i].thumbnail);
    return {};
  };
  tools::RunBeside beside(
      [&] { atlases = write_atlases(input.surfaces.size(), layout, root, stop, never, pixels); });
  return write_rest(input, layout, root, stop, [&]() -> std::expected<void, Causes> {
    beside.wait();
    if (!atlases) return std::unexpected(std::move(atlases.error().causes));
    return {};
  });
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

struct GalleryWriter::State {
  State(fs::path folder, fs::path dir, const std::atomic<bool>& stop)
      : folder(std::move(folder)), dir(std::move(dir)), stop(stop) {}
  fs::path folder;
  fs::path dir;
  const std::atomic<bool>& stop;
  std::atomic<bool> abandon{false};  // set by a writer destroyed unfinished
  bool started = false;
  std::uint32_t tile = 0;
  AtlasLayout layout;
  std::vector<worlddb::ThumbnailRow> thumbnails;
  std::expected<void, Causes> framed;
  std::expected<void, AtlasFailure> atlases;
  bool finished = false;
  // Last, so that it is waited for before what it uses goes.
  std::optional<tools::RunBeside> pictures;
};

GalleryWriter::GalleryWriter(fs::path folder, fs::path dir, const std::atomic<bool>& stop)
    : state_(std::make_unique<State>(std::move(folder), std::move(dir), stop)) {}

namespace {

// Waits for the pictures where the writing has ended otherwise (a failure returned, or an
// exception on its way): what they might throw (memory running out) is moot by then, and a
// destructor must not throw it.
void wait_quietly(std::optional<tools::RunBeside>& pictures) noexcept {
  if (!pictures) return;
  try {
    pictures->wait();
  } catch (...) {
  }
}

}  // namespace

GalleryWriter::~GalleryWriter() {
  if (state_->finished) return;
  state_->abandon = true;
  wait_quietly(state_->pictures);
}

void GalleryWriter::start_pictures(std::uint32_t tile, std::uint32_t per_atlas,
                                   std::vector<worlddb::ThumbnailRow> thumbnails) {
  State& st = *state_;
  if (st.started) return;
  st.started = true;
  st.tile = tile;
  st.layout = atlas_layout(tile, per_atlas);
  st.thumbnails = std::move(thumbnails);
  st.framed = write_frame(st.folder);
  if (!st.framed || tile == 0) return;  // refused in finish
  st.pictures.emplace([&st] {
    st.atlases = write_atlases(
        st.thumbnails.size(), st.layout, st.folder, st.stop, st.abandon,
        [&st](std::size_t first, std::size_t n, std::vector<std::vector<std::uint8_t>>& decoded,
              std::vector<std::span<const std::uint8_t>>& out) -> std::expected<void, std::string> {
          decoded.resize(n);
          for (std::size_t i = 0; i < n; ++i) {
            worlddb::ThumbnailRow& t = st.thumbnails[first + i];
            if (!t.png.empty()) {
              auto pixels = decode_thumbnail(t.png, fmt::format("0x{:08X}", t.surface), st.tile);
              if (!pixels) return std::unexpected(std::move(pixels.error()));
              decoded[i] = std::move(*pixels);
              std::vector<std::uint8_t>().swap(t.png);
            }
            out.emplace_back(decoded[i]);
          }
          return {};
        });
  });
}

[[nodiscard]] std::expected<void, tools::Failure> GalleryWriter::finish(const GalleryInput& input) {
  State& st = *state_;
  auto failure = [&](Causes causes) {
    return std::unexpected(tools::Failure{gallery_context(st.dir), std::move(causes)});
  };
  // Whatever ends the writing, the pictures are waited for before this returns (stopped first:
  // when the rest has been written they are done already).
  struct Wait {
    State& st;
    ~Wait() {
      st.abandon = true;
      wait_quietly(st.pictures);
      st.finished = true;
    }
  } wait{st};
  if (!st.started) return failure({"the pictures were not started"});
  if (!st.framed) return failure(std::move(st.framed.error()));
  if (auto valid = validate_input(input); !valid) return failure(std::move(valid.error()));
  bool same = input.tile == st.tile &&
              atlas_layout(input.tile, input.pictures_per_atlas).per_atlas == st.layout.per_atlas &&
              input.surfaces.size() == st.thumbnails.size();
  for (std::size_t i = 0; same && i < input.surfaces.size(); ++i)
    same = input.surfaces[i].id == st.thumbnails[i].surface;
  if (!same) return failure({"the pictures were started for other surfaces"});
  std::optional<tools::Failure> thumbnail;
  auto written = write_rest(input, st.layout, st.folder, st.stop, [&]() -> std::expected<void, Causes> {
    if (st.pictures) st.pictures->wait();
    if (st.atlases) return {};
    if (st.atlases.error().thumbnail) {
      thumbnail = tools::Failure{"read thumbnails", std::move(st.atlases.error().causes)};
      return std::unexpected(Causes{});
    }
    return std::unexpected(std::move(st.atlases.error().causes));
  });
  if (thumbnail) return std::unexpected(std::move(*thumbnail));
  if (!written) return failure(std::move(written.error()));
  return {};
}

}  // namespace gallery
