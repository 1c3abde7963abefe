#pragma once
// Two versions of a world compared: quorvane-diff on the databases of the full benchmark world
// and of its patched copy, with the summary alone and with the offline report.

#include <cstdint>
#include <filesystem>

#include "bench/macro.hpp"
#include "bench/summary.hpp"

namespace bench {

struct WorldDiffOptions {
  Spawner* spawner = nullptr;
  std::filesystem::path world;        // bench-world/full
  std::filesystem::path patched;      // bench-world/full-patched
  std::filesystem::path world_tool;   // quorvane-world, for the databases
  std::filesystem::path diff_tool;    // quorvane-diff
  int runs = 5;
};

struct WorldDiffFigures {
  Summary summary_s, report_s;              // without and with --report
  Summary summary_rss_mib, report_rss_mib;  // their peak resident memory
  double patched_world_s = 0;               // quorvane-world on the patched copy, once
  bool reused_old_db = false;               // the first version's database was section e's
  std::uint64_t report_bytes = 0;
  std::uint64_t old_db_bytes = 0, new_db_bytes = 0;
};

WorldDiffFigures measure_world_diff(const WorldDiffOptions& options);

}  // namespace bench
