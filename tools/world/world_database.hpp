#pragma once
// The world audit as an SQLite database: the run, every distinct surface with its statistics
// or failure, every audited landblock, which landblock uses which surface, what brings each
// surface in (meshes, setups, cells, landblocks), and the records discovery could not read with
// who asked for them.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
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

// What a failure to write the database at `path` is reported under: "write database PATH".
std::string database_context(const std::filesystem::path& path);

// Writes the database into `file`, an empty file staged beside `target` (see
// tools::StagedOutputs); failures are reported under `target`'s name. Each surface's
// thumbnail is released from `audit` once it is in the database (the database is its one
// keeper from then on). Polls `stop` between batches of rows.
std::expected<void, tools::Failure> write_world_database(const std::filesystem::path& file,
                                                         const std::filesystem::path& target,
                                                         const RunInfo& run, WorldAudit& audit,
                                                         const std::atomic<bool>& stop);

}  // namespace world
