#include "bench/threads_bench.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/checked_sqlite.hpp"

namespace bench {

namespace {

std::uint64_t count_rows(const std::filesystem::path& db_path, const char* table) {
  std::uint64_t n = 0;
  checked_sqlite::Db(db_path.string()).each_row(fmt::format("SELECT count(*) FROM {}", table), [&](sqlite3_stmt* st) {
    n = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
  });
  return n;
}

}  // namespace

ThreadsFigures measure_threads(const ThreadsOptions& o) {
  ThreadsFigures f;
  const auto work = o.world / "threads";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const auto db = work / "world.db";
  const auto err = work / "world.err";
  const auto run = [&](const char* threads) {
    const auto r = o.spawner->run(o.world_tool,
                                  {"--portal-dat", (o.world / "portal.dat").string(), "--cell-dat",
                                   (o.world / "cell.dat").string(), "--db", db.string(), "--quiet",
                                   "--threads", threads},
                                  err);
    if (r.status != 0) {
      std::ifstream in(err);
      std::stringstream text;
      text << in.rdbuf();
      throw std::runtime_error(
          fmt::format("quorvane-world --threads {} on {} failed ({}): {}", threads, o.world.string(),
                      r.status, text.str()));
    }
    return r;
  };
  // Alternating, so that a change in the machine's load weighs on both alike.
  std::vector<double> t2, t1, rss;
  for (int i = 0; i < o.runs; ++i) {
    const auto two = run("2");
    t2.push_back(two.wall_ms / 1e3);
    rss.push_back(static_cast<double>(two.max_rss_kib) / 1024.0);
    t1.push_back(run("1").wall_ms / 1e3);
  }
  f.threads2_s = summarize(t2);
  f.threads1_s = summarize(t1);
  f.rss_mib = summarize(rss);
  f.landblocks = count_rows(db, "landblock");
  f.surfaces = count_rows(db, "surface");
  std::filesystem::remove_all(work);
  return f;
}

}  // namespace bench
