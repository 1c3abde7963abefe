/*
 * Runs the whole-world benchmark inside a fresh "whole" folder under the world. It alternates
 * --threads 2 and --threads 1 runs into one database, reads the landblock keys and surface count
 * back from it, then times --docs runs, the floor tool and the per-landblock shell recipe on a
 * sample of keys. Every spawn goes through check, which throws with the captured standard error on
 * a nonzero status. The database must exist before the key, floor and recipe steps, which all
 * depend on it.
 */
#include "bench/world_bench.hpp"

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

std::vector<std::string> landblock_keys(const std::filesystem::path& db_path) {
  std::vector<std::string> keys;
  // SQLite's substr is 1-based, so starting at 3 drops the first two characters of each hex value;
  // rows come in key order.
  checked_sqlite::Db(db_path.string()).each_row("SELECT substr(hex, 3) FROM landblock ORDER BY key", [&](sqlite3_stmt* st) {
    keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  });
  return keys;
}

std::uint64_t count_surfaces(const std::filesystem::path& db_path) {
  std::uint64_t n = 0;
  checked_sqlite::Db(db_path.string()).each_row("SELECT count(*) FROM surface", [&](sqlite3_stmt* st) {
    n = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
  });
  return n;
}

std::uint64_t folder_bytes(const std::filesystem::path& dir) {
  std::uint64_t bytes = 0;
  // Sums only the folder's direct entries.
  for (const auto& e : std::filesystem::directory_iterator(dir)) bytes += e.file_size();
  return bytes;
}

void check(const Spawner::Result& r, const std::filesystem::path& err, const char* what) {
  if (r.status != 0) {
    // The tool's standard error file becomes the exception's text.
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error(fmt::format("{} failed ({}): {}", what, r.status, text.str()));
  }
}

}  // namespace

WholeWorldFigures measure_whole_world(const WholeWorldOptions& o) {
  WholeWorldFigures f;
  const auto work = o.world / "whole";
  // Clears the previous run's output, so the database and the docs are this run's alone.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const auto db = work / "world.db";
  const auto err = work / "world.err";
  const std::vector<std::string> base = {"--portal-dat", (o.world / "portal.dat").string(),
                                         "--cell-dat", (o.world / "cell.dat").string(), "--db",
                                         db.string(), "--quiet"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };

  std::vector<double> t2, t1, rss, docs;
  // Two-thread and one-thread runs alternate, so both see similar machine conditions; peak memory
  // is kept for the two-thread runs only.
  for (int i = 0; i < o.runs; ++i) {
    auto r = o.spawner->run(o.world_tool, with({"--threads", "2"}), err);
    check(r, err, "quorvane-world --threads 2");
    t2.push_back(r.wall_ms / 1e3);
    rss.push_back(static_cast<double>(r.max_rss_kib) / 1024.0);
    r = o.spawner->run(o.world_tool, with({"--threads", "1"}), err);
    check(r, err, "quorvane-world --threads 1");
    t1.push_back(r.wall_ms / 1e3);
  }
  f.threads2_s = summarize(t2);
  f.threads1_s = summarize(t1);
  f.rss_mib = summarize(rss);

  // The database is the one written by the last run.
  const std::vector<std::string> keys = landblock_keys(db);
  f.landblocks = keys.size();
  f.surfaces = count_surfaces(db);

  // With documents: fewer rounds, since each writes every landblock's document.
  const int doc_runs = std::max(1, o.runs / 2);
  for (int i = 0; i < doc_runs; ++i) {
    // The folder is cleared before each run, so folder_bytes counts one run's documents.
    std::filesystem::remove_all(work / "docs");
    const auto r = o.spawner->run(o.world_tool, with({"--threads", "2", "--docs", (work / "docs").string()}), err);
    check(r, err, "quorvane-world --docs");
    docs.push_back(r.wall_ms / 1e3);
  }
  f.docs_s = summarize(docs);
  f.docs_bytes = folder_bytes(work / "docs");
  std::filesystem::remove_all(work / "docs");

  // The floor, in fresh processes.
  std::vector<double> open_ms, audit_ms;
  const auto floor_err = work / "floor.err";
  for (int i = 0; i < o.runs; ++i) {
    const auto r = o.spawner->run(o.floor_tool, {(o.world / "portal.dat").string(),
                                                 (o.world / "cell.dat").string(), db.string()},
                                  floor_err);
    check(r, floor_err, "qv-bench-world-floor");
    std::ifstream in(floor_err);
    double open = 0, audit = 0;
    in >> open >> audit;
    open_ms.push_back(open);
    audit_ms.push_back(audit);
  }
  f.open_ms = summarize(open_ms);
  f.audit_ms = summarize(audit_ms);
  // Opening plus the audit shared across cores, in seconds; for example, 200 ms and 4000 ms on 4
  // cores give 1.2 s.
  f.floor_s = (f.open_ms.median + f.audit_ms.median / o.cores) / 1e3;

  // The recipe on an evenly spread sample of the landblocks, with the README's command line.
  const auto recipe = work / "recipe";
  std::filesystem::create_directories(recipe);
  std::string list;
  const std::size_t n = std::min(o.recipe_sample, keys.size());
  // Index i * size / n spreads the sample; for example, 1000 keys and n = 4 give 0, 250, 500 and
  // 750.
  for (std::size_t i = 0; i < n; ++i) list += keys[i * keys.size() / n] + "\n";
  {
    // The scope closes and flushes keys.txt before the script reads it.
    std::ofstream(recipe / "keys.txt") << list;
  }
  // In fmt, {{}} yields {}, the placeholder xargs fills with each key; a failing landblock is
  // reported on standard error instead of ending its sh.
  const std::string script = fmt::format(
      "xargs -P {} -I{{}} sh -c '{} --portal-dat {} --cell-dat {} --landblock {{}} --out {}/{{}}.json "
      "--contact-sheet {}/{{}}.ppm 2> {}/{{}}.log || echo \"landblock {{}} failed\" >&2' < {}/keys.txt",
      o.cores, o.tool.string(), (o.world / "portal.dat").string(), (o.world / "cell.dat").string(),
      recipe.string(), recipe.string(), recipe.string(), recipe.string());
  const auto recipe_err = work / "recipe.err";
  const auto r = o.spawner->run("/bin/sh", {"-c", script}, recipe_err);
  check(r, recipe_err, "the per-landblock recipe");
  f.recipe_sample_s = r.wall_ms / 1e3;
  // Scales the sample's time by keys over sample size; for example, 8 s for 100 of 10,000 keys
  // gives 800 s.
  f.recipe_world_s = f.recipe_sample_s * static_cast<double>(keys.size()) / static_cast<double>(n);
  std::filesystem::remove_all(recipe);
  return f;
}

}  // namespace bench
