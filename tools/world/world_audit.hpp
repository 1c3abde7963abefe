#pragma once
// The audit of many landblocks in one process: discovery per landblock in parallel, then every
// distinct surface audited once, in parallel. Each task writes only its own slot and every
// list is put in ascending order, so the result does not depend on the thread count or on
// scheduling.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "world/appearance.hpp"
#include "world/apply_corrections.hpp"
#include "audit/audit_record.hpp"
#include "world/cell_index.hpp"
#include "dat/database.hpp"
#include "audit/discovery.hpp"
#include "world/similar_surfaces.hpp"
#include "audit/surface_audit.hpp"

namespace world {

// What one landblock's discovery found.
struct LandblockAudit {
  std::uint16_t key = 0;
  std::vector<std::uint32_t> surfaces;  // indexes into WorldAudit::surfaces, ascending
  bool has_info = false;
  std::uint32_t cell_files = 0;
  std::uint32_t cells = 0;
  tools::RecordProblems problems;
  tools::RecordAskers asked_by;  // who first asked for each of `problems`
  // What its objects and buildings bring in, and each interior cell read with what it lists or
  // its models bring in; as indexes into WorldAudit::surfaces, ascending, the cells ascending.
  tools::LandblockUses uses;
};

// A model that discovery read and the surfaces it brings in: indexes into WorldAudit::surfaces,
// ascending, each once.
struct ModelUse {
  std::uint32_t id = 0;
  std::vector<std::uint32_t> surfaces;
};

// A category proposed for a surface from a review's corrections (suggestions.hpp), when it
// differs from its category.
struct SurfaceSuggestion {
  std::string category;
  double confidence = 0;              // 0 to 1
  std::vector<std::uint32_t> from;    // the ids of the corrected surfaces that taught it most
};

// One distinct surface: its audit row or why it failed; for a decoded one, its image's
// fingerprint and its thumbnail.
struct SurfaceOutcome {
  std::uint32_t id = 0;
  // The audit row, with the rules' category (as the documents have it), or why it failed.
  std::expected<tools::SurfaceAudit, tools::SurfaceFailure> result;
  std::string fingerprint;                  // see image_fingerprint.hpp
  std::vector<std::uint8_t> thumbnail_png;  // tile x tile RGB, as PNG
  std::vector<std::uint8_t> preview_jpeg;   // the larger view (see surface_pictures.hpp)
  tools::SurfaceChain chain;                // what a decoded surface is made of
  std::uint8_t rule = 0;                    // the rule that decided its category, 1 to 12
  std::uint32_t landblocks = 0;             // how many audited landblocks use it
  // A review's correction applied to it (see apply_corrections): the category a person chose.
  std::optional<std::string> corrected_category;
  std::string note;
  // A decoded surface's appearance (appearance.hpp), computed as it is decoded, and the review
  // aids found from all of them (review_aids.hpp).
  Appearance appearance{};
  std::vector<Neighbour> similar;  // indexes into WorldAudit::surfaces, nearest first
  double doubt = 0;                // 0 to 1 (doubt.hpp)
  std::optional<SurfaceSuggestion> suggestion;
};

struct WorldAudit {
  std::vector<LandblockAudit> landblocks;  // ascending key
  std::vector<SurfaceOutcome> surfaces;    // ascending id
  // The meshes read (placed, or as a setup's part) and the setups read that bring in at least
  // one surface, ascending id.
  std::vector<ModelUse> meshes;
  std::vector<ModelUse> setups;
  std::vector<CorrectionOutcome> corrections;  // a review's, ascending id (apply_corrections)
  // The surface records of the portal archive that no audited landblock reaches, ascending.
  std::vector<std::uint32_t> unreached;
  bool stopped = false;                    // a stop was requested; the result is partial
  double discovery_seconds = 0.0;          // wall-clock time of each phase
  double surfaces_seconds = 0.0;
};

// Counters a progress line reads while the audit runs.
struct WorldProgress {
  std::atomic<std::uint64_t> landblocks_done{0};
  std::atomic<std::uint64_t> landblocks_total{0};
  std::atomic<std::uint64_t> surfaces_done{0};
  std::atomic<std::uint64_t> surfaces_total{0};
};

struct WorldAuditOptions {
  std::uint32_t thumbnail_tile = 64;  // the thumbnails' edge in pixels, at least 1
};

// What discovery found, complete before any surface is decoded: the distinct surfaces' ids and
// every list that names them (as indexes into `surface_ids`, which are also the indexes of
// WorldAudit::surfaces). The decoded outcomes come in meanwhile.
struct Discovered {
  std::span<const std::uint32_t> surface_ids;  // ascending
  std::span<const LandblockAudit> landblocks;  // ascending key
  std::span<const ModelUse> meshes;
  std::span<const ModelUse> setups;
  // Surface i's outcome once it is decoded, else null. The one running beside the decoding may
  // take what it has stored elsewhere (the thumbnail) out of a returned outcome.
  std::function<SurfaceOutcome*(std::size_t)> decoded;
};

// Work run on the calling thread beside the decoding, which hands out the surfaces in
// ascending order (so they are done nearly in that order). `start` runs once discovery is
// complete, while the arena's other threads decode; then the calling thread decodes too, and
// runs `between` after each surface it decodes. Of WorldAudit::surfaces, which the decoding
// is writing, both touch only what Discovered::decoded hands them.
struct BesideDecoding {
  std::function<void(const Discovered&)> start;
  std::function<void(const Discovered&)> between;
};

// Audits the landblocks `keys` (ascending) on the calling thread's task arena, running
// `beside` beside the decoding. Stops early, with `stopped` set, once `stop` becomes true;
// `beside` is not called when the stop comes before the decoding.
WorldAudit audit_world(const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                       const CellIndex& index, std::span<const std::uint16_t> keys,
                       const WorldAuditOptions& options, WorldProgress& progress,
                       const std::atomic<bool>& stop, const BesideDecoding& beside = {});

// The landblock's audit rows (ascending id) and category counts, as quorvane-tools has them
// for the same landblock.
struct LandblockRows {
  std::vector<tools::SurfaceAudit> surfaces;
  tools::CategoryCounts counts;
};
// The ids of the portal archive's file map whose top byte is 0x08 (surface records) that are
// not among `audit.surfaces`, ascending: read from the map, not decoded.
std::vector<std::uint32_t> unreached_surfaces(const dat::DatDatabase& portal, const WorldAudit& audit);

LandblockRows landblock_rows(const WorldAudit& audit, const LandblockAudit& landblock);

}  // namespace world
