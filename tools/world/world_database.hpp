#pragma once
// The world audit as an SQLite database: the run, every distinct surface with its statistics
// or failure, every audited landblock, which landblock uses which surface, and the records
// discovery could not read. Built in a temporary file beside the target and renamed over it
// only when complete.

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
};

// The schema, as the sqlite3 shell's .schema shows it.
extern const char* const kWorldSchema;

// Writes the database; on any failure (or a stop) nothing is left beside `path` and an
// existing file at `path` is untouched.
std::expected<void, tools::Failure> write_world_database(const std::filesystem::path& path,
                                                         const RunInfo& run,
                                                         const WorldAudit& audit,
                                                         const std::atomic<bool>& stop);

}  // namespace world
