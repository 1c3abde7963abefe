/*
 * Times the world tool on one world, writing its database once with two threads and once with one,
 * in alternating runs. Each run's per-phase seconds are parsed from the Time line the tool prints.
 * It then times rebuilding the gallery from that database alone. When a floor tool is given, it
 * also times that tool over the same archives and database. Every run goes through the Spawner
 * into a scratch directory under the world, which is removed before and after, and any failing run
 * throws with the tool's standard error.
 */
#include "bench/threads_bench.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdlib>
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
  // The count query returns a single row that sets n. A table with no rows still yields one row
  // holding 0.
  checked_sqlite::Db(db_path.string()).each_row(fmt::format("SELECT count(*) FROM {}", table), [&](sqlite3_stmt* st) {
    n = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
  });
  return n;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  // A missing file gives an empty string.
  text << in.rdbuf();
  return text.str();
}

// The seconds after `label` in `line` ("discovery 1.23 s"), or nullopt.
std::optional<double> seconds_after(const std::string& line, const std::string& label) {
  // Uses the first occurrence of the label in the line.
  const std::size_t at = line.find(label);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = line.c_str() + at + label.size();
  char* end = nullptr;
  // strtod skips leading spaces and stops at the first character that is not part of a number. For
  // "discovery 1.23 s" with label "discovery ", it gives 1.23.
  const double v = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  return v;
}

PhaseSummaries summarize_phases(const std::vector<WorldPhases>& runs) {
  // Gathers one phase across all runs through a member pointer, then summarizes it.
  const auto of = [&](double WorldPhases::*field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field);
    return summarize(v);
  };
  return PhaseSummaries{of(&WorldPhases::total),     of(&WorldPhases::opening), of(&WorldPhases::discovery),
                        of(&WorldPhases::surfaces),  of(&WorldPhases::similar), of(&WorldPhases::database),
                        of(&WorldPhases::decoding),  of(&WorldPhases::writer)};
}

}  // namespace

std::optional<WorldPhases> parse_time_line(const std::string& text) {
  // Uses the last "Time: " that follows a newline.
  const std::size_t at = text.rfind("\nTime: ");
  if (at == std::string::npos) return std::nullopt;
  // When the Time line is the text's last line, find returns npos and substr takes the rest of the
  // text.
  const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  WorldPhases p;
  const std::pair<double WorldPhases::*, const char*> fields[] = {
      {&WorldPhases::total, "Time: "},         {&WorldPhases::opening, "opening "},
      {&WorldPhases::discovery, "discovery "}, {&WorldPhases::surfaces, " surfaces "},
      {&WorldPhases::similar, "similar surfaces "}, {&WorldPhases::database, " database "},
      {&WorldPhases::decoding, "decoding "},   {&WorldPhases::writer, "database writer "}};
  for (const auto& [field, label] : fields) {
    const auto v = seconds_after(line, label);
    // All eight labels must be found, or the whole line is rejected.
    if (!v) return std::nullopt;
    p.*field = *v;
  }
  return p;
}

ThreadsFigures measure_threads(const ThreadsOptions& o) {
  ThreadsFigures f;
  const auto work = o.world / "threads";
  // Cleared first so that no database from an earlier run is reused.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const auto db = work / "world.db";
  const auto err = work / "world.err";
  // Without --quiet, for the Time line (standard error is a file: no progress line).
  const auto run = [&](const char* threads, std::vector<WorldPhases>& phases) {
    const auto r = o.spawner->run(o.world_tool,
                                  {"--portal-dat", (o.world / "portal.dat").string(), "--cell-dat",
                                   (o.world / "cell.dat").string(), "--db", db.string(), "--threads", threads},
                                  err);
    // Standard error is read before the status is checked, so a failure carries the tool's
    // messages.
    const std::string text = read_text(err);
    if (r.status != 0) {
      throw std::runtime_error(
          fmt::format("quorvane-world --threads {} on {} failed ({}): {}", threads, o.world.string(),
                      r.status, text));
    }
    const auto p = parse_time_line(text);
    if (!p) throw std::runtime_error(fmt::format("quorvane-world printed no Time line: {}", text));
    phases.push_back(*p);
    return r;
  };
  // Alternating, so that a change in the machine's load weighs on both alike.
  std::vector<double> t2, t1, rss;
  std::vector<WorldPhases> p2, p1;
  for (int i = 0; i < o.runs; ++i) {
    // Each pass runs two threads, then one. Resident size is taken from the two-thread runs only,
    // converted from KiB to MiB.
    const auto two = run("2", p2);
    t2.push_back(two.wall_ms / 1e3);
    rss.push_back(static_cast<double>(two.max_rss_kib) / 1024.0);
    t1.push_back(run("1", p1).wall_ms / 1e3);
  }
  f.threads2_s = summarize(t2);
  f.threads1_s = summarize(t1);
  f.rss_mib = summarize(rss);
  f.phases2 = summarize_phases(p2);
  f.phases1 = summarize_phases(p1);
  // Counts come from the database left by the last run, which is a one-thread run.
  f.landblocks = count_rows(db, "landblock");
  f.surfaces = count_rows(db, "surface");

  // The gallery from the database alone, as a person writes it again later.
  std::vector<double> gallery, gallery_rss;
  const auto gallery_err = work / "gallery.err";
  for (int i = 0; i < o.runs; ++i) {
    const auto r = o.spawner->run(o.world_tool,
                                  {"--db", db.string(), "--gallery", (work / "gallery").string(), "--threads", "2",
                                   "--quiet"},
                                  gallery_err);
    if (r.status != 0) {
      throw std::runtime_error(fmt::format("quorvane-world --db {} --gallery failed ({}): {}", db.string(), r.status,
                                           read_text(gallery_err)));
    }
    gallery.push_back(r.wall_ms / 1e3);
    gallery_rss.push_back(static_cast<double>(r.max_rss_kib) / 1024.0);
  }
  f.gallery_s = summarize(gallery);
  f.gallery_rss_mib = summarize(gallery_rss);

  if (!o.floor_tool.empty()) {
    std::vector<double> open, audit, reader, mapped;
    const auto floor_err = work / "floor.err";
    for (int i = 0; i < o.runs; ++i) {
      const auto r = o.spawner->run(o.floor_tool, {(o.world / "portal.dat").string(),
                                                   (o.world / "cell.dat").string(), db.string()},
                                    floor_err);
      if (r.status != 0)
        throw std::runtime_error(fmt::format("qv-bench-world-floor failed ({}): {}", r.status, read_text(floor_err)));
      // The floor tool writes whitespace-separated numbers to standard error. Any values it omits
      // stay 0.
      std::istringstream in(read_text(floor_err));
      double v[7] = {};
      for (double& x : v) in >> x;
      open.push_back(v[0]);
      audit.push_back(v[1]);
      reader.push_back(v[4]);
      mapped.push_back(v[5]);
      // Overwritten on each pass, so the record count comes from the final run.
      f.records = static_cast<std::uint64_t>(v[6]);
    }
    f.floors = true;
    f.open_ms = summarize(open);
    f.audit_ms = summarize(audit);
    f.reader_ms = summarize(reader);
    f.mapped_ms = summarize(mapped);
  }
  // The scratch directory, database included, is deleted once the figures are taken.
  std::filesystem::remove_all(work);
  return f;
}

}  // namespace bench
