#pragma once
// The world audit as an SQLite database: the run, every distinct surface with its statistics
// or failure, every audited landblock, which landblock uses which surface, what brings each
// surface in (meshes, setups, cells, landblocks), and the records discovery could not read with
// who asked for them. Built in a temporary file beside the target and renamed over it
// only when complete: the tables that need discovery alone while the surfaces are decoded,
// the rest once the audit is complete.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <utility>
#include <string>

#include "report.hpp"
#include "world_audit.hpp"

namespace world {

struct RunInfo {
  std::string version;
  std::string started_at;   // UTC, "2026-12-12T14:30:07Z"
  std::string finished_at;
  std::string portal_dat;   // display forms of the paths as given
  std::uint64_t portal_bytes = 0;
  std::uint64_t portal_files = 0;
  std::string cell_dat;
  std::uint64_t cell_bytes = 0;
  std::uint64_t cell_files = 0;
  std::string landblocks;   // the --landblocks value
  std::uint32_t tile = 64;  // the thumbnails' edge
};

// The schema, as the sqlite3 shell's .schema shows it.
extern const char* const kWorldSchema;

// A database written whole and synced into a temporary file beside its target, not yet in
// place: views can be written from it first. Dropped uncommitted, the file is removed.
class StagedDatabase {
 public:
  StagedDatabase(std::filesystem::path target, std::string staged)
      : target_(std::move(target)), staged_(std::move(staged)) {}
  StagedDatabase(StagedDatabase&& o) noexcept
      : target_(std::move(o.target_)), staged_(std::move(o.staged_)),
        armed_(std::exchange(o.armed_, false)) {}
  StagedDatabase& operator=(StagedDatabase&&) = delete;
  ~StagedDatabase();
  // The temporary file, a complete database.
  const std::string& staged_path() const { return staged_; }
  // Renames it over the target and syncs the folder.
  std::expected<void, tools::Failure> commit();

 private:
  std::filesystem::path target_;
  std::string staged_;
  bool armed_ = true;
};

// A database being written beside its target. Whatever fails (or stops) on the way, nothing is
// left beside the target and an existing file there is untouched.
class WorldDatabaseBuilder {
 public:
  // Creates the temporary file (and the target's folder when missing) with the schema.
  static std::expected<WorldDatabaseBuilder, tools::Failure> begin(const std::filesystem::path& path);
  WorldDatabaseBuilder(WorldDatabaseBuilder&&) noexcept;
  WorldDatabaseBuilder& operator=(WorldDatabaseBuilder&&) = delete;
  ~WorldDatabaseBuilder();

  // The rows that need discovery alone (what brings each surface in, the unreadable records)
  // and the landblock–surface lists, formatted for the rows `finish` inserts. Meant to run
  // beside the decoding (see audit_world's BesideDecoding::start), on one thread.
  std::expected<void, tools::Failure> write_discovered(const Discovered& found,
                                                       const std::atomic<bool>& stop);
  // The thumbnails of the surfaces decoded so far from the first on, each released from its
  // outcome once inserted. Meant to run between the surfaces the calling thread decodes
  // (BesideDecoding::between).
  std::expected<void, tools::Failure> write_decoded(const Discovered& found);
  // The rest, from the complete audit, then the file closed and synced. Each surface's
  // thumbnail is released from `audit` once it is in the database (the database is its one
  // keeper from then on).
  std::expected<StagedDatabase, tools::Failure> finish(const RunInfo& run, WorldAudit& audit,
                                                       const std::atomic<bool>& stop);

 private:
  struct State;
  explicit WorldDatabaseBuilder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace world
