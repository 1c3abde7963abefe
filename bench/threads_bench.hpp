#pragma once
// Two threads against one on another world: quorvane-world with --threads 2 and --threads 1,
// alternating in one run, each into a database, with the peak memory of the two-thread runs
// and where each run's time went (the phases its Time line names), beside the floors of the
// phases that have one (qv-bench-world-floor, in fresh processes); then the gallery written
// again from the database the runs wrote.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/macro.hpp"
#include "bench/summary.hpp"

namespace bench {

struct ThreadsOptions {
  Spawner* spawner = nullptr;
  std::filesystem::path world;       // e.g. bench-world/large
  std::filesystem::path world_tool;  // quorvane-world
  std::filesystem::path floor_tool;  // qv-bench-world-floor; empty for no floors
  int runs = 3;
};

// The phases of one run, in seconds, as its Time line gives them.
struct WorldPhases {
  double total = 0, opening = 0, discovery = 0, surfaces = 0, similar = 0, database = 0;
  double decoding = 0, writer = 0;  // beside each other, within `surfaces`
};

// The Time line's figures from a run's standard error; nullopt when it has none.
std::optional<WorldPhases> parse_time_line(const std::string& text);

struct PhaseSummaries {
  Summary total, opening, discovery, surfaces, similar, database, decoding, writer;
};

struct ThreadsFigures {
  Summary threads2_s, threads1_s;
  Summary rss_mib;  // of the two-thread runs
  PhaseSummaries phases2, phases1;
  // The floors (medians of fresh processes), in ms: opening both archives; auditing each
  // distinct surface once on one thread; every cell record read through the archive reader and
  // gathered from a mapping.
  bool floors = false;
  Summary open_ms, audit_ms, reader_ms, mapped_ms;
  std::uint64_t records = 0;
  std::uint64_t landblocks = 0, surfaces = 0;
  // The gallery written again from the world's database (--db --gallery, --threads 2): its
  // time and peak memory.
  Summary gallery_s, gallery_rss_mib;
};

ThreadsFigures measure_threads(const ThreadsOptions& options);

}  // namespace bench
