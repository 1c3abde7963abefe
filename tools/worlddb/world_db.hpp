#pragma once
// A world database (written by quorvane-world) read back whole into plain values: the one
// loader behind every view of a world that is not the audit itself (the gallery written
// again, the comparison of two worlds and its report). Opened read-only; a file of another
// tool or of another schema version is refused before any table is read.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "run/error_report.hpp"         // tools::Failure
#include "audit/surface_audit.hpp"  // tools::SurfaceChain

namespace worlddb {

// What the file says it is: PRAGMA application_id and PRAGMA user_version.
inline constexpr std::int32_t kApplicationId = 0x51565744;  // "QVWD"
inline constexpr std::int32_t kSchemaVersion = 4;
// The oldest version this build still reads: version 2 kept the landblock–surface pairs and the
// users as JSON lists; the readers fill the same rows from either.
inline constexpr std::int32_t kOldestReadableVersion = 2;

// What a world can hold: a landblock per 16-bit key, a surface per id of 0x08000000 to
// 0x08FFFFFF. A database with more rows than these is refused before they are read.
inline constexpr std::int64_t kMaxLandblocks = 65536;
inline constexpr std::int64_t kMaxSurfaces = std::int64_t{1} << 24;

// The run row.
struct RunRow {
  std::string tool;
  std::string version;
  std::int64_t schema_version = 0;
  std::string started_at;
  std::string finished_at;
  std::string portal_dat;
  std::int64_t portal_bytes = 0;
  std::int64_t portal_files = 0;
  std::string cell_dat;
  std::int64_t cell_bytes = 0;
  std::int64_t cell_files = 0;
  std::string landblocks_option;
  std::int64_t landblocks = 0;
  std::int64_t surfaces = 0;
  std::int64_t decoded = 0;
  std::int64_t failed = 0;
  std::int64_t tile = 0;  // the thumbnails' edge in pixels
};

// The statistics in the surface table's column order.
inline constexpr std::array<const char*, 10> kStatColumns = {
    "mean_r", "mean_g", "mean_b", "std_r", "std_g", "std_b",
    "luminance", "variance", "dominant_hue", "saturation"};

// What brings a surface in, one kind of user: how many, and the first ids ascending (at most
// kFirstUsers).
enum class UserKind : std::uint8_t { Mesh, Setup, Cell, Landblock };
inline constexpr std::size_t kUserKinds = 4;
inline constexpr std::size_t kFirstUsers = 100;
struct UserSummary {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> first;  // mesh, setup and cell file ids; landblock keys
};

// One of a surface's most similar surfaces by appearance, nearest first.
struct SimilarSurface {
  std::uint32_t neighbour = 0;
  double distance = 0;
};

// One surface row. Decoded surfaces have a category (and every field up to `solid`);
// failed ones have failed_step, failed_record and failure.
struct SurfaceRow {
  std::uint32_t id = 0;
  std::string did;
  std::optional<std::string> category;       // the final one (a review's, else the rules')
  std::optional<std::string> rule_category;  // the rules' answer
  std::optional<std::uint32_t> rule;         // 1 to 12
  bool corrected = false;
  std::optional<std::string> note;
  std::optional<std::uint32_t> surface_type;
  std::array<std::optional<double>, 10> stats{};  // NULL stays NULL (SQLite stores NaN so)
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<bool> solid;
  std::optional<std::string> fingerprint;  // XXH3-128 of the decoded image, 32 hex digits
  tools::SurfaceChain chain;  // what it is made of, as far as it was read
  std::optional<std::string> failed_step;
  std::optional<std::string> failed_record;
  std::optional<std::string> failure;
  std::uint32_t landblocks = 0;              // how many audited landblocks use it
  std::vector<std::uint16_t> landblock_keys;  // ascending
  std::vector<std::uint8_t> thumbnail_png;    // tile x tile RGB PNG; empty when not loaded
  // The meshes that list it, the setups that place those meshes, the interior cells and the
  // landblocks (objects and buildings) that place those models or list it themselves, as
  // reached by the run's discovery; indexed by UserKind.
  std::array<UserSummary, kUserKinds> users{};
  // Review aids; absent (nullopt, empty) for failed surfaces and in databases of earlier
  // versions.
  std::optional<double> doubt;                    // 0 to 1
  std::optional<std::string> suggested_category;  // a proposal that differs from `category`
  std::optional<double> suggestion_confidence;    // 0 to 1, with suggested_category
  std::vector<std::uint32_t> suggested_from;      // at most 5 ids whose corrections taught it
  std::vector<SimilarSurface> similar;            // at most 12, nearest first

  bool decoded() const { return category.has_value(); }
};

// An entry of the corrections file the run was given, and what became of it.
struct CorrectionRow {
  std::uint32_t surface = 0;
  std::string did;
  std::string category;
  std::string note;
  std::optional<std::string> fingerprint;
  std::optional<std::uint32_t> surface_type;
  std::string state;  // "applied", "stale", "unused", "same"
  std::optional<std::string> why;
};

struct ProblemRow {
  std::uint32_t record = 0;
  std::string reason;
  std::string asked_by;  // who asked for the record: "landblock 0xA9B4 object 12", "setup
                         // 0x02000001 part 3", "cell 0xA9B40105"; empty when not known
};

struct LandblockRow {
  std::uint16_t key = 0;
  std::string hex;
  bool has_info = false;
  std::uint32_t cell_files = 0;
  std::uint32_t cells = 0;
  std::uint32_t surfaces = 0;
  std::uint32_t decoded = 0;
  std::uint32_t failed = 0;
  std::vector<std::uint32_t> surface_ids;  // ascending
  std::vector<ProblemRow> problems;        // ascending record
};

struct WorldDb {
  RunRow run;
  std::vector<SurfaceRow> surfaces;      // ascending id
  std::vector<LandblockRow> landblocks;  // ascending key
  std::vector<CorrectionRow> corrections;  // ascending surface
};

struct MemoryBudget;  // memory_need.hpp

// A decoded surface's thumbnail as the database holds it: a tile x tile RGB PNG, empty when
// the audit could not encode one.
struct ThumbnailRow {
  std::uint32_t surface = 0;
  std::vector<std::uint8_t> png;
};

struct LoadOptions {
  bool thumbnails = false;  // also read every decoded surface's thumbnail PNG
  // With `thumbnails`: when set, the thumbnails are handed to it as soon as they are read,
  // before the rest of the rows (the users and the landblock-surface pairs are most of the
  // reading), so that the pictures are made while the loader reads on: every decoded surface
  // once, in ascending id, its PNG moved out of its row. Called on the loading thread, at most
  // once; the load may still fail after it.
  std::function<void(const RunRow& run, std::vector<ThumbnailRow> thumbnails)> thumbnails_read = nullptr;
  // When set, what the rows will take is counted before they are read and taken from it; a
  // database that needs more is refused.
  MemoryBudget* budget = nullptr;
  // When set, the load ends early ("interrupted") once it is.
  const std::atomic<bool>* stop = nullptr;
};

// Reads the database at `path`. Fails, in the tools' error layout ("read database PATH" and
// the causes), on a missing file, a file that is not SQLite, a database of another tool or
// schema version, or one that is damaged (SQLite's own errors, rows that break the schema's
// promises: lists that are not ascending JSON integer arrays, ids that do not match).
[[nodiscard]] std::expected<WorldDb, tools::Failure> load_world_db(const std::filesystem::path& path,
                                                     const LoadOptions& options = {});

// A world database loaded as load_world_db loads it, its connection and read transaction kept
// open, so that what is read later (thumbnails) comes from the same file in the same state,
// whatever replaces or changes it meanwhile.
class WorldDbReader {
 public:
  [[nodiscard]] static std::expected<WorldDbReader, tools::Failure> open(const std::filesystem::path& path,
                                                           const LoadOptions& options = {});
  WorldDbReader(WorldDbReader&&) noexcept;
  WorldDbReader& operator=(WorldDbReader&&) noexcept;
  ~WorldDbReader();

  // Reads the thumbnails of the decoded surfaces `ids` (ascending) into `world`: the one or
  // two thousand a comparison shows, rather than every one of a world.
  [[nodiscard]] std::expected<void, tools::Failure> load_thumbnails(const std::vector<std::uint32_t>& ids);

  // Calls `visit` with each decoded surface's larger view (table preview: a JPEG image), in
  // ascending id order, one at a time: a world's are too many to hold. None for a database
  // without the table. Fails on a row that is no surface id and image, with the causes a visit
  // returns (which ends the reading), or "interrupted" once `stop` is set.
  using PreviewVisit = std::function<std::expected<void, std::vector<std::string>>(
      std::uint32_t surface, std::span<const std::uint8_t> image)>;
  [[nodiscard]] std::expected<void, tools::Failure> each_preview(const PreviewVisit& visit,
                                                                 const std::atomic<bool>* stop = nullptr);

  WorldDb world;

 private:
  WorldDbReader() = default;
  struct Connection;
  std::filesystem::path path_;
  std::unique_ptr<Connection> connection_;
};

// What a preview visit is handed (see WorldDbReader::each_preview).
using PreviewVisit = WorldDbReader::PreviewVisit;

// The index of `id` in `db.surfaces`, or nullopt.
std::optional<std::size_t> find_surface(const WorldDb& db, std::uint32_t id);

// The corrections file's entry for surface `id`, or null.
const CorrectionRow* find_correction(const WorldDb& db, std::uint32_t id);

}  // namespace worlddb
