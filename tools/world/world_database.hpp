#pragma once
// The world audit as an SQLite database: the run, every distinct surface with its statistics
// or failure, every audited landblock, which landblock uses which surface, what brings each
// surface in (meshes, setups, cells, landblocks), and the records discovery could not read with
// who asked for them: the tables that need discovery alone while the surfaces are decoded,
// the rest once the audit is complete.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "run/error_report.hpp"
#include "world/world_audit.hpp"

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

// What a failure to write the database at `path` is reported under: "write database PATH".
std::string database_context(const std::filesystem::path& path);

// A database being written into `file`, an empty file staged beside its target (see
// tools::StagedOutputs); failures are reported under the target's name.
class WorldDatabaseBuilder {
 public:
  // Opens the staged file and writes the schema.
  [[nodiscard]] static std::expected<WorldDatabaseBuilder, tools::Failure> begin(const std::filesystem::path& file,
                                                                   const std::filesystem::path& target);
  WorldDatabaseBuilder(WorldDatabaseBuilder&&) noexcept;
  WorldDatabaseBuilder& operator=(WorldDatabaseBuilder&&) = delete;
  ~WorldDatabaseBuilder();

  // The rows that need discovery alone (what brings each surface in, the unreadable records)
  // and the landblock–surface lists, formatted for the rows `finish` inserts. Meant to run
  // beside the decoding (see audit_world's BesideDecoding::start), on one thread.
  [[nodiscard]] std::expected<void, tools::Failure> write_discovered(const Discovered& found,
                                                       const std::atomic<bool>& stop);
  // The thumbnails of the surfaces decoded so far from the first on, each released from its
  // outcome once inserted. Meant to run between the surfaces the calling thread decodes
  // (BesideDecoding::between).
  [[nodiscard]] std::expected<void, tools::Failure> write_decoded(const Discovered& found);
  // The rest, from the complete audit, then the file closed (its sync is the commit's). Each
  // surface's thumbnail is released from `audit` once it is in the database (the database is
  // its one keeper from then on).
  [[nodiscard]] std::expected<void, tools::Failure> finish(const RunInfo& run, WorldAudit& audit,
                                             const std::atomic<bool>& stop);

 private:
  struct State;
  explicit WorldDatabaseBuilder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace world
