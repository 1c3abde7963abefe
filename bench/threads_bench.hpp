#pragma once
// Two threads against one on another world: quorvane-world with --threads 2 and --threads 1,
// alternating in one run, each into a database, with the peak memory of the two-thread runs.

#include <cstdint>
#include <filesystem>

#include "bench/macro.hpp"
#include "bench/summary.hpp"

namespace bench {

struct ThreadsOptions {
  Spawner* spawner = nullptr;
  std::filesystem::path world;       // e.g. bench-world/large
  std::filesystem::path world_tool;  // quorvane-world
  int runs = 3;
};

struct ThreadsFigures {
  Summary threads2_s, threads1_s;
  Summary rss_mib;  // of the two-thread runs
  std::uint64_t landblocks = 0, surfaces = 0;
};

ThreadsFigures measure_threads(const ThreadsOptions& options);

}  // namespace bench
