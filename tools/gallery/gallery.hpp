#pragma once
// The gallery: a static page (index.html plus its pictures and data) that shows every audited
// surface of a world as a labelled thumbnail, grouped by category, with each landblock's view.
// Written from values the world audit already holds; nothing is decoded again here.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audit/audit_record.hpp"  // tools::SurfaceAudit
#include "run/error_report.hpp"        // tools::Failure
#include "run/staged_outputs.hpp"
#include "worlddb/world_db.hpp"

namespace gallery {

// What a textured surface is made of, as far as it was read; all empty for a solid colour.
using SurfaceChain = tools::SurfaceChain;

// Who brings a surface in, per kind (mesh, setup, cell, landblock; worlddb::UserKind order):
// how many and the first ids. Empty when the database does not say.
using SurfaceUsers = std::array<worlddb::UserSummary, worlddb::kUserKinds>;

// One decoded surface: its audit row and its thumbnail.
struct GallerySurface {
  std::uint32_t id = 0;
  tools::SurfaceAudit audit;
  // tile x tile RGB pixels (3 bytes each, rows top to bottom), sampled with the contact
  // sheet's nearest-neighbour rule; a solid surface is its flat colour.
  std::vector<std::uint8_t> thumbnail;
  std::vector<std::uint16_t> users;  // keys of the landblocks that use it, ascending
  // The review: audit.category is the final category; the rules' answer and its rule number
  // (1 to 12, 0 when unknown), and a correction the run applied. An empty rule_category is
  // the final one.
  std::string rule_category;
  std::uint32_t rule = 0;
  bool corrected = false;
  std::string note;
  std::string fingerprint;  // 32 hex digits; empty when unknown
  SurfaceChain chain;
  SurfaceUsers kinds{};
  // Review aids (see worlddb::SurfaceRow); the page shows nothing of those absent.
  std::optional<double> doubt;
  std::optional<std::string> suggested_category;
  std::optional<double> suggestion_confidence;
  std::vector<std::uint32_t> suggested_from;
  std::vector<worlddb::SimilarSurface> similar;
};

// One surface that could not be decoded.
struct GalleryFailure {
  std::uint32_t id = 0;
  std::string step;    // which step failed: "surface", "texture list", "texture", "pixels"
  std::string reason;  // e.g. "texture 0x06001234: palette 0x04000012: ..."
  std::vector<std::uint16_t> users;  // keys of the landblocks that use it, ascending
  std::string record{};  // the record that failed, e.g. "0x04000012"; empty when unknown
  std::optional<std::uint32_t> surface_type{};
  SurfaceChain chain{};
  SurfaceUsers kinds{};
};

// One audited landblock and the surface ids it uses (ascending; failed ones included).
struct GalleryLandblock {
  std::uint16_t key = 0;
  std::vector<std::uint32_t> surfaces;
  std::vector<worlddb::ProblemRow> problems{};  // records discovery could not read
};

struct GalleryInput {
  std::uint32_t tile = 64;                   // thumbnail edge in pixels, at least 1
  // Thumbnails packed per PNG (CSS sprites); 1 writes one PNG per surface. Fewer when an
  // atlas would pass about a million pixels (large tiles). 64 measured best at world size
  // (make bench-gallery GALLERY_PER_ATLAS="1 64 256").
  std::uint32_t pictures_per_atlas = 64;
  std::string portal_dat;                    // display forms of the archive paths
  std::string cell_dat;
  std::vector<GallerySurface> surfaces;      // ascending id
  std::vector<GalleryFailure> failures;      // ascending id
  std::vector<GalleryLandblock> landblocks;  // ascending key
  // What identifies this gallery to the browser, which keeps a person's corrections under it
  // (the run's start time and archives); empty: the page makes one from the archive paths.
  std::string key;
  std::vector<worlddb::CorrectionRow> corrections;  // the corrections file the run was given
  // The larger views, read one at a time when the gallery is written: given a visit, calls it
  // with each surface id and its image (JPEG), ascending. Unset: none (the details show the
  // thumbnail).
  std::function<std::expected<void, tools::Failure>(const worlddb::PreviewVisit&)> previews;
};

// The gallery of a world database (loaded with its thumbnails): every decoded surface with its
// row and thumbnail, every failure, every landblock's surfaces, the users as the database
// lists them. Fails on a thumbnail that does not decode to tile x tile pixels. Each thumbnail's
// PNG is released from `db` once decoded (a world's are hundreds of megabytes), and the lists of
// the landblock-surface pairs (millions at world size), of the users and of the suggestions
// and similar surfaces are moved out of it into the input.
[[nodiscard]] std::expected<GalleryInput, tools::Failure> gallery_input(worlddb::WorldDb& db);

// What a gallery folder holds (its marker file), so that only an earlier gallery is replaced.
const tools::FolderKind& gallery_folder_kind();
// "write gallery DIR": what a failure to write the gallery at `dir` is reported under.
std::string gallery_context(const std::filesystem::path& dir);

// Writes the gallery for `dir` into `folder`, an empty folder staged beside it (see
// tools::StagedOutputs), polling `stop` between pictures. Fails with a report in the tool's
// error layout ("write gallery DIR" and the causes); refused before anything is written:
// input the page could not show (ids out of ascending order or both decoded and failed, a
// landblock using an id that is neither, a thumbnail that is not tile x tile RGB, a tile of 0).
[[nodiscard]] std::expected<void, tools::Failure> write_gallery(const GalleryInput& input,
                                                  const std::filesystem::path& folder,
                                                  const std::filesystem::path& dir,
                                                  const std::atomic<bool>& stop);

// A gallery written while its input is still being read: its atlases are made from the
// thumbnails as a database holds them (PNG) as soon as the loader has read them (see
// worlddb::LoadOptions::thumbnails_read), on the arena's other threads, while the calling
// thread reads the rest; finish writes the rest of the folder. The folder is the same, byte for
// byte, as write_gallery writes from the same rows.
class GalleryWriter {
 public:
  // Writes the gallery for `dir` into `folder` (as write_gallery), polling `stop`.
  GalleryWriter(std::filesystem::path folder, std::filesystem::path dir, const std::atomic<bool>& stop);
  // A writer not finished stops its pictures and waits for them.
  ~GalleryWriter();
  GalleryWriter(const GalleryWriter&) = delete;
  GalleryWriter& operator=(const GalleryWriter&) = delete;

  // Starts on the atlases of `thumbnails` (every decoded surface once, ascending id), `tile`
  // pixels on a side, `per_atlas` to an atlas (see GalleryInput). At most once.
  void start_pictures(std::uint32_t tile, std::uint32_t per_atlas, std::vector<worlddb::ThumbnailRow> thumbnails);

  // Writes the rest of the gallery of `input` (its surfaces those the pictures were started
  // for, without their pixels) and waits for the pictures. Fails as write_gallery does, or as
  // gallery_input does ("read thumbnails") on a thumbnail that does not decode to tile x tile
  // pixels.
  [[nodiscard]] std::expected<void, tools::Failure> finish(const GalleryInput& input);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace gallery
