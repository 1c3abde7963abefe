#pragma once
// The whole-world audit: quorvane-world on the full benchmark world with two threads and with
// one, with --docs, beside the per-landblock recipe (one quorvane-tools process per landblock
// under xargs -P) timed on a sample and scaled to the world, and beside its floor.

#include <cstdint>
#include <filesystem>

#include "bench/macro.hpp"
#include "bench/summary.hpp"

namespace bench {

struct WholeWorldOptions {
  Spawner* spawner = nullptr;
  std::filesystem::path world;        // bench-world/full
  std::filesystem::path world_tool;   // quorvane-world
  std::filesystem::path tool;         // quorvane-tools
  std::filesystem::path floor_tool;   // qv-bench-world-floor
  int runs = 3;
  unsigned cores = 2;
  std::size_t recipe_sample = 200;    // landblocks the recipe is timed on
};

struct WholeWorldFigures {
  Summary threads2_s, threads1_s;  // whole world into the database
  Summary rss_mib;                 // peak resident memory of the two-thread runs
  Summary docs_s;                  // the same with --docs
  Summary open_ms, audit_ms;       // the floor's parts: opening both, auditing each surface once
  double floor_s = 0;              // open + audit / cores (medians)
  double recipe_sample_s = 0;      // the recipe on the sample
  double recipe_world_s = 0;       // scaled to every landblock
  std::uint64_t landblocks = 0, surfaces = 0;
  std::uint64_t docs_bytes = 0;
};

WholeWorldFigures measure_whole_world(const WholeWorldOptions& options);

}  // namespace bench
