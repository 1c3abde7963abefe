/*
 * Measures quorvane-diff on two databases: one audited from the original world, or reused from the
 * whole-world section when it left one, and one audited from the patched copy. Each round then
 * runs the diff tool twice, once for a summary only and once with --report, recording wall seconds
 * and peak RSS converted from KiB to MiB. Both quorvane-world and the diff tool write stderr to
 * one file in the work directory, which check reads into its exception when a tool exits non-zero.
 * The four series are summarized at the end, and the size of the last report is added.
 */
#include "bench/diff_bench.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

void check(const Spawner::Result& r, const std::filesystem::path& err, const std::string& what) {
  if (r.status != 0) {
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error(fmt::format("{} failed ({}): {}", what, r.status, text.str()));
  }
}

// Adds up the sizes of regular files only, at any depth.
std::uint64_t tree_bytes(const std::filesystem::path& dir) {
  std::uint64_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

// quorvane-world into `db`, as section e runs it.
Spawner::Result audit(const WorldDiffOptions& o, const std::filesystem::path& world,
                      const std::filesystem::path& db, const std::filesystem::path& err) {
  const auto r = o.spawner->run(
      o.world_tool,
      {"--portal-dat", (world / "portal.dat").string(), "--cell-dat", (world / "cell.dat").string(),
       "--db", db.string(), "--threads", "2", "--quiet"},
      err);
  // Throws on failure, so the caller only ever sees successful runs and can read their wall time.
  check(r, err, "quorvane-world on " + world.string());
  return r;
}

}  // namespace

WorldDiffFigures measure_world_diff(const WorldDiffOptions& o) {
  if (!std::filesystem::is_regular_file(o.diff_tool))
    throw std::runtime_error(fmt::format("no comparison tool at {}", o.diff_tool.string()));
  WorldDiffFigures f;
  const auto work = o.patched / "diff";
  // Cleared and recreated, so databases or reports left by an earlier run are never measured.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const auto err = work / "diff.err";

  // The first version's database is the whole-world section's when it is there.
  auto old_db = o.world / "whole" / "world.db";
  // Reusing the old database skips one audit; world_diff_rows notes which case applied.
  f.reused_old_db = std::filesystem::is_regular_file(old_db);
  if (!f.reused_old_db) {
    old_db = work / "old.db";
    audit(o, o.world, old_db, err);
  }
  const auto new_db = work / "new.db";
  // The patched audit runs once and is timed in seconds.
  f.patched_world_s = audit(o, o.patched, new_db, err).wall_ms / 1e3;
  f.old_db_bytes = std::filesystem::file_size(old_db);
  f.new_db_bytes = std::filesystem::file_size(new_db);

  const auto report = work / "report";
  std::vector<double> plain, plain_rss, with_report, report_rss;
  for (int i = 0; i < o.runs; ++i) {
    auto r = o.spawner->run(o.diff_tool, {old_db.string(), new_db.string()}, err);
    check(r, err, "quorvane-diff");
    plain.push_back(r.wall_ms / 1e3);
    plain_rss.push_back(static_cast<double>(r.max_rss_kib) / 1024.0);

    // Each round writes the report afresh, not over the last one.
    std::filesystem::remove_all(report);
    r = o.spawner->run(o.diff_tool, {old_db.string(), new_db.string(), "--report", report.string()},
                       err);
    check(r, err, "quorvane-diff --report");
    // A zero exit status is not enough: the report's index page must also exist.
    if (!std::filesystem::is_regular_file(report / "index.html"))
      throw std::runtime_error("quorvane-diff --report wrote no " + (report / "index.html").string());
    with_report.push_back(r.wall_ms / 1e3);
    report_rss.push_back(static_cast<double>(r.max_rss_kib) / 1024.0);
  }
  f.summary_s = summarize(plain);
  f.summary_rss_mib = summarize(plain_rss);
  f.report_s = summarize(with_report);
  f.report_rss_mib = summarize(report_rss);
  // Measured after the loop, so this is the size of the final round's report.
  f.report_bytes = tree_bytes(report);
  return f;
}

}  // namespace bench
