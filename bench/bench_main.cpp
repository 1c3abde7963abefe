// qv-bench: measures the library and the binary on the benchmark world, each figure beside
// its floor, and prints one table (median of the runs, with min and max) that it also writes
// as JSON.
//
//   qv-bench --world bench-world/full --tool build/bench/quorvane-tools --json results.json
//            [--runs 7] [--micro-min-time 0.2] [--scaling bench-world/quarter,bench-world/half]
//            [--world-tool PATH --floor-tool PATH [--world-runs 3]]
//            [--patched-world bench-world/full-patched --diff-tool PATH [--diff-runs 5]]
//            [--large-world bench-world/large]

#include <fmt/format.h>

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/diff_bench.hpp"
#include "bench/macro.hpp"
#include "bench/micro.hpp"
#include "bench/threads_bench.hpp"
#include "bench/world_bench.hpp"

namespace {

using bench::Summary;

// A reference figure shown beside a measured one: its label and its own median, min and max.
struct Floor {
  std::string name;
  Summary value;
};

// One line of the table and one object of the JSON "rows" array; every optional member and every
// empty string is left blank in the table and omitted from the JSON.
struct Row {
  std::string section;
  std::string name;
  std::string unit;
  Summary value;
  std::optional<Floor> floor;
  std::optional<double> ratio;  // value / floor, or floor / value for rates (see target)
  // When set, `met` records whether the median passed `target`; the table shows "met" or "MISSED",
  // and blank when it is unset.
  std::string target;           // e.g. "<= 1.30"; empty when the figure has no target
  std::optional<bool> met;
  std::string note;
};

// Formats a figure to about four significant digits by choosing decimals from its magnitude:
// 1234.4 prints as "1234", 56.789 as "56.79" and 3.14159 as "3.142". Exact zero prints as "0", not
// "0.000".
std::string num(double v) {
  if (v == 0) return "0";
  const double a = std::fabs(v);
  if (a >= 1000) return fmt::format("{:.0f}", v);
  if (a >= 100) return fmt::format("{:.1f}", v);
  if (a >= 10) return fmt::format("{:.2f}", v);
  return fmt::format("{:.3f}", v);
}

// The column widths in the header and in each row are the same, so the columns line up; the rule
// is 150 dashes wide to span them.
void print_table(const std::vector<Row>& rows, std::FILE* out) {
  const std::string rule(150, '-');
  fmt::print(out, "{:<38} {:>9} {:>9} {:>9} {:<7} | {:<34} {:>9} | {:>6} {:<8} {}\n", "measure",
             "median", "min", "max", "unit", "floor", "median", "ratio", "target", "");
  std::string section;
  for (const Row& r : rows) {
    // A section heading is printed only when the section changes, so rows of one section must be
    // pushed next to each other; main fills `rows` one section at a time.
    if (r.section != section) {
      section = r.section;
      fmt::print(out, "{}\n{}\n", rule, section);
    }
    const std::string floor_name = r.floor ? r.floor->name : "";
    const std::string floor_median = r.floor ? num(r.floor->value.median) : "";
    const std::string ratio = r.ratio ? fmt::format("{:.2f}", *r.ratio) : "";
    const std::string verdict = r.met ? (*r.met ? "met" : "MISSED") : "";
    fmt::print(out, "{:<38} {:>9} {:>9} {:>9} {:<7} | {:<34} {:>9} | {:>6} {:<8} {}{}\n", r.name,
               num(r.value.median), num(r.value.min), num(r.value.max), r.unit, floor_name,
               floor_median, ratio, r.target, verdict, r.note.empty() ? "" : "  " + r.note);
  }
  fmt::print(out, "{}\n", rule);
}

std::string json_escape(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
      continue;
    }
    out += c;
  }
  return out;
}

// JSON has no NaN or infinity, so a non-finite value becomes null; for example, a ratio against a
// floor whose median is zero is infinite.
std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  return fmt::format("{}", v);
}

// `samples` is written as it is, with no check for finiteness.
std::string json_summary(const Summary& s) {
  return fmt::format(R"({{"median": {}, "min": {}, "max": {}, "samples": {}}})", json_number(s.median),
                     json_number(s.min), json_number(s.max), s.samples);
}

// Each row's optional keys are written only when set, in the same cases where the table leaves a
// cell blank.
std::string json_rows(const std::vector<Row>& rows) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    out += fmt::format(R"(    {{"section": "{}", "name": "{}", "unit": "{}", "value": {})",
                       json_escape(r.section), json_escape(r.name), json_escape(r.unit),
                       json_summary(r.value));
    if (r.floor)
      out += fmt::format(R"(, "floor": {{"name": "{}", "value": {}}})", json_escape(r.floor->name),
                         json_summary(r.floor->value));
    if (r.ratio) out += fmt::format(R"(, "ratio": {})", json_number(*r.ratio));
    if (!r.target.empty()) out += fmt::format(R"(, "target": "{}")", json_escape(r.target));
    if (r.met) out += fmt::format(R"(, "met": {})", *r.met ? "true" : "false");
    if (!r.note.empty()) out += fmt::format(R"(, "note": "{}")", json_escape(r.note));
    // No comma after the last row, so the array stays valid JSON; the closing bracket is indented
    // to sit under the "rows" key of the report object.
    out += i + 1 < rows.size() ? "},\n" : "}\n";
  }
  return out + "  ]";
}

// FNV-1a of a whole file, to show that the run's outputs do not change between builds.
std::string file_digest(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the prime, wrapping
  // modulo 2^64. A missing or unreadable file hashes as empty input.
  std::uint64_t h = 0xcbf29ce484222325ull;
  char c;
  while (in.get(c)) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}", h);
}

// Compares the whole byte contents of both files in memory. A file that cannot be opened reads as
// empty, so two missing files compare equal.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) ==
         std::string(std::istreambuf_iterator<char>(y), {});
}

// Builds a row that has both a floor and a verdict; the caller computes the ratio and the verdict,
// and nothing here checks that they agree.
Row ratio_row(std::string section, std::string name, std::string unit, Summary value, Floor floor,
              double ratio, std::string target, bool met, std::string note = {}) {
  return Row{std::move(section), std::move(name), std::move(unit), value, std::move(floor),
             ratio, std::move(target), met, std::move(note)};
}

// The two-threads-over-one ratio and the peak memory of the two-thread run, for either world.
void thread_rows(std::vector<Row>& rows, const std::string& section, const Summary& threads1_s,
                 const Summary& threads2_s, const Summary& rss_mib, double min_speedup, double max_rss_mib) {
  // Seconds at one thread over seconds at two: 3.6 s over 2.0 s gives 1.80, which meets a 1.80
  // minimum. The two-thread run is shown as the floor.
  const double scaling = threads1_s.median / threads2_s.median;
  rows.push_back(ratio_row(section, "quorvane-world --threads 1", "s", threads1_s,
                           Floor{"--threads 2", threads2_s}, scaling, fmt::format(">= {:.2f}", min_speedup),
                           scaling >= min_speedup, "ratio: speed-up of two threads over one"));
  // Memory gets an absolute ceiling only, with no floor and no ratio.
  rows.push_back(Row{section, "peak RSS, --threads 2", "MiB", rss_mib, std::nullopt, std::nullopt,
                     fmt::format("<= {:.0f}", max_rss_mib), rss_mib.median <= max_rss_mib, ""});
}

void open_rows(std::vector<Row>& rows, const std::string& name, const bench::OpenFigures& f) {
  // Opening is judged against walking the archive into an absl::flat_hash_map; an opening time of
  // up to 1.30 times that passes.
  const double ratio = f.open_ms.median / f.floor_ms.median;
  // Multiplying a whole-archive time in milliseconds by 1e6 / entries gives nanoseconds per entry:
  // 50 ms for 1,000,000 entries is 50 ns.
  const double per_entry = 1e6 / static_cast<double>(f.entries);
  rows.push_back(ratio_row("a. opening", "open " + name, "ms", f.open_ms,
                           Floor{"walk + absl::flat_hash_map", f.floor_ms}, ratio, "<= 1.30",
                           ratio <= 1.30, fmt::format("{} entries", f.entries)));
  rows.push_back(Row{"a. opening", "  per entry", "ns", bench::scaled(f.open_ms, per_entry),
                     Floor{"walk + absl, per entry", bench::scaled(f.floor_ms, per_entry)},
                     std::nullopt, "", std::nullopt, ""});
  // Two rows without targets that break the floor down: a walk that only counts, and a walk that
  // makes two positioned reads per block.
  rows.push_back(Row{"a. opening", "  floor part: bare walk (counts only)", "ms", f.walk_ms,
                     std::nullopt, std::nullopt, "", std::nullopt,
                     fmt::format("{} positioned reads", f.library_reads)});
  rows.push_back(Row{"a. opening", "  walk with 2 reads per block", "ms", f.two_reads_ms,
                     std::nullopt, std::nullopt, "", std::nullopt,
                     fmt::format("{} positioned reads (link, then payload)", f.two_reads)});
}

void run_rows(std::vector<Row>& rows, const bench::RunFigures& r, const std::string& label) {
  const std::string section = "b. whole run on 0xA9B4 with contact sheet" + label;
  // The whole process run is measured against the sum of the medians of its parts run in process.
  // That sum is a single number, so its floor summary repeats it as median, min and max with one
  // sample.
  const double ratio = r.wall_ms.median / r.parts_sum_ms;
  rows.push_back(ratio_row(section, "whole run (fork, exec, wait)", "ms", r.wall_ms,
                           Floor{"sum of the parts' medians", Summary{r.parts_sum_ms, r.parts_sum_ms, r.parts_sum_ms, 1}},
                           ratio, "<= 1.20", ratio <= 1.20,
                           fmt::format("{} surfaces", r.surfaces)));
  rows.push_back(Row{section, "whole run, absolute", "ms", r.wall_ms, std::nullopt, std::nullopt,
                     "< 500", r.wall_ms.median < 500, ""});
  // One informational row per part, in the map's key order.
  for (const auto& [name, s] : r.parts_ms)
    rows.push_back(Row{section, "  part: " + name, "ms", s, std::nullopt, std::nullopt, "",
                       std::nullopt, ""});
  // The memory budget is the map payload plus the pixels held for the contact sheet, in MiB. Peak
  // RSS up to 1.5 times that passes.
  const double budget_mib = static_cast<double>(r.map_payload + r.image_bytes) / (1024.0 * 1024.0);
  const double rss_ratio = r.rss_mib.median / budget_mib;
  rows.push_back(ratio_row(section, "peak RSS vs pixels held", "MiB", r.rss_mib,
                           Floor{"map payload + pixels held for sheet", Summary{budget_mib, budget_mib, budget_mib, 1}},
                           rss_ratio, "<= 1.50", rss_ratio <= 1.50,
                           fmt::format("payload {:.1f} MiB + held {:.1f} MiB",
                                       r.map_payload / 1048576.0, r.image_bytes / 1048576.0)));
  // A second memory check uses the same 1.5 limit, but against the payload plus every decoded
  // image.
  const double images_mib = static_cast<double>(r.map_payload + r.decoded_image_bytes) / (1024.0 * 1024.0);
  rows.push_back(ratio_row(section, "peak RSS vs decoded images", "MiB", r.rss_mib,
                           Floor{"map payload + decoded images", Summary{images_mib, images_mib, images_mib, 1}},
                           r.rss_mib.median / images_mib, "<= 1.50", r.rss_mib.median / images_mib <= 1.50,
                           fmt::format("decoded images {:.1f} MiB", r.decoded_image_bytes / 1048576.0)));
}

void micro_rows(std::vector<Row>& rows, const std::map<std::string, bench::MicroCase>& m) {
  const std::string section = "c. micro-benchmarks (Google Benchmark, CPU time per call)";
  // `work` is the bytes produced per call.
  const auto mbs = [](const bench::MicroCase& c) { return bench::as_rate(c.ns, c.work * 1e3); };  // bytes/ns*1e3 = MB/s
  const auto has = [&m](const std::string& name) { return m.count(name) != 0; };
  // Each format gets a row only when both our decoder's case and the libsquish case ran (a filter
  // can drop either). Our throughput must be at least 4 times libsquish's.
  for (const char* fmt_name : {"dxt1", "dxt3", "dxt5"}) {
    if (!has(std::string("decompress_") + fmt_name) || !has(std::string("squish_") + fmt_name)) continue;
    const auto& ours = m.at(std::string("decompress_") + fmt_name);
    const auto& theirs = m.at(std::string("squish_") + fmt_name);
    const Summary a = mbs(ours), b = mbs(theirs);
    const double ratio = a.median / b.median;
    rows.push_back(ratio_row(section, fmt::format("decompress_{} 512x512", fmt_name), "MB/s", a,
                             Floor{"libsquish DecompressImage", b}, ratio, ">= 4.00", ratio >= 4.0,
                             "MB of RGBA output"));
  }
  for (const auto& [name, c] : m) {
    // rfind at position 0 is a prefix test, so this picks every case whose name starts with
    // "to_rgba8/". A case is skipped unless the memcpy baseline ran too.
    if (name.rfind("to_rgba8/", 0) != 0 || !has("memcpy_output")) continue;
    const auto& copy = m.at("memcpy_output");
    const double ratio = c.ns.median / copy.ns.median;
    // Scaling by 1e-3 turns nanoseconds into microseconds. The ratio uses raw medians, and the
    // note divides by `work`, which here counts pixels.
    rows.push_back(ratio_row(section, name + " 512x512", "us", bench::scaled(c.ns, 1e-3),
                             Floor{"memcpy of the 1 MiB output", bench::scaled(copy.ns, 1e-3)}, ratio,
                             "<= 2.00", ratio <= 2.0,
                             fmt::format("{:.3f} ns/pixel", c.ns.median / c.work)));
  }
  if (has("compute_stats") && has("stats_floor")) {
    const auto& stats = m.at("compute_stats");
    const auto& stats_floor = m.at("stats_floor");
    const double stats_ratio = stats.ns.median / stats_floor.ns.median;
    // Dividing by `work` gives nanoseconds per pixel, both for the statistics pass and for its
    // floor.
    rows.push_back(ratio_row(section, "compute_stats 512x512", "ns/px", bench::scaled(stats.ns, 1 / stats.work),
                             Floor{"5 + 3 sequential adds per pixel", bench::scaled(stats_floor.ns, 1 / stats_floor.work)},
                             stats_ratio, "<= 1.10", stats_ratio <= 1.10));
  }
  if (has("decompress_lrs"))
    rows.push_back(Row{section, "decompress_lrs (256 KiB of meshes)", "MB/s", mbs(m.at("decompress_lrs")),
                       std::nullopt, std::nullopt, "", std::nullopt, "MB of output"});
  for (const char* which : {"read_file_data/portal", "read_file_data/chains"}) {
    if (!has(which)) continue;
    const auto& c = m.at(which);
    // 1e-3 / work turns nanoseconds per call into microseconds per block, since `work` here counts
    // blocks per call.
    rows.push_back(Row{section, which, "us/blk", bench::scaled(c.ns, 1e-3 / c.work), std::nullopt,
                       std::nullopt, "", std::nullopt,
                       fmt::format("{:.0f} blocks per call", c.work)});
  }
}

// The result of a straight-line fit; slope and intercept stay zero when no fit can be made.
struct Fit {
  double slope = 0, intercept = 0;
};

// Ordinary least squares over (x, y) pairs. For (1,2) and (2,4): n=2, sx=3, sy=6, sxx=5, sxy=10,
// d=1, slope=(20-18)/1=2, intercept=(6-6)/2=0.
Fit least_squares(const std::vector<std::pair<double, double>>& points) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(points.size());
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  Fit f;
  const double d = n * sxx - sx * sx;
  // Fewer than two points, or all x equal (d is zero), would divide by zero, so the zero fit is
  // returned instead.
  if (n < 2 || d == 0) return f;
  f.slope = (n * sxy - sx * sy) / d;
  f.intercept = (sy - f.slope * sx) / n;
  return f;
}

void whole_world_rows(std::vector<Row>& rows, const bench::WholeWorldFigures& w, unsigned cores) {
  const std::string section = fmt::format(
      "e. whole world into the database ({} landblocks, {} distinct surfaces)", w.landblocks, w.surfaces);
  // The floor is opening plus auditing each surface once, split over the cores. It is one number,
  // so all three fields repeat it with one sample.
  const bench::Summary floor{w.floor_s, w.floor_s, w.floor_s, 1};
  const double ratio = w.threads2_s.median / w.floor_s;
  rows.push_back(ratio_row(section, "quorvane-world --threads 2", "s", w.threads2_s,
                           Floor{fmt::format("open + audit each surface / {}", cores), floor}, ratio,
                           "<= 1.50", ratio <= 1.50,
                           fmt::format("floor: open {:.0f} ms + audit {:.0f} ms / {}", w.open_ms.median,
                                       w.audit_ms.median, cores)));
  // No slower than 1.5 times the large-texture world's target (section g).
  rows.push_back(Row{section, "  absolute", "s", w.threads2_s, std::nullopt, std::nullopt, "<= 1.8",
                     w.threads2_s.median <= 1.8, ""});
  const bench::Summary recipe{w.recipe_world_s, w.recipe_world_s, w.recipe_world_s, 1};
  // A speed-up, not a time: the recipe's scaled whole-world seconds over our two-thread median.
  // For example, 900 s against 2 s is 450x, which meets the 400x minimum.
  const double speedup = w.recipe_world_s / w.threads2_s.median;
  rows.push_back(ratio_row(section, "  against the per-landblock recipe", "x", bench::Summary{speedup, speedup, speedup, 1},
                           Floor{"xargs -P recipe, scaled", recipe}, speedup, ">= 400", speedup >= 400,
                           fmt::format("recipe {:.1f} s on a sample, scaled to {:.0f} s", w.recipe_sample_s,
                                       w.recipe_world_s)));
  // The whole world must gain at least 1.80 times from a second thread and stay within 512 MiB.
  thread_rows(rows, section, w.threads1_s, w.threads2_s, w.rss_mib, 1.80, 512);
  // The cost of --docs is reported as the difference of the two medians, with no target.
  const double extra = w.docs_s.median - w.threads2_s.median;
  rows.push_back(Row{section, "with --docs", "s", w.docs_s, std::nullopt, std::nullopt, "", std::nullopt,
                     fmt::format("{:.1f} s more, {:.0f} MB of documents", extra, w.docs_bytes / 1e6)});
}

void large_world_rows(std::vector<Row>& rows, const bench::ThreadsFigures& t, unsigned cores) {
  const std::string section = fmt::format(
      "g. threads on a world of fewer, larger textures ({} landblocks, {} distinct surfaces)",
      t.landblocks, t.surfaces);
  // An absolute ceiling for two threads on this world.
  rows.push_back(Row{section, "quorvane-world --threads 2", "s", t.threads2_s, std::nullopt,
                     std::nullopt, "<= 1.2", t.threads2_s.median <= 1.2, ""});
  // Same speed-up minimum as section e, with a tighter 256 MiB memory ceiling.
  thread_rows(rows, section, t.threads1_s, t.threads2_s, t.rss_mib, 1.80, 256);
  // Where the time went, from the runs' Time lines (--threads 2; --threads 1 in the note),
  // each phase beside its floor where it has one.
  const auto one = [](const Summary& s) { return fmt::format("--threads 1: {}", num(s.median)); };
  const auto phase = [&](std::string name, const Summary& two, const Summary& with_one,
                         std::optional<Floor> floor, std::string note = {}) {
    std::optional<double> ratio;
    // A ratio is computed only against a floor with a positive median, so a missing or zero floor
    // leaves the cell blank. Phase rows carry no target and no verdict.
    if (floor && floor->value.median > 0) ratio = two.median / floor->value.median;
    rows.push_back(Row{section, "  phase: " + std::move(name), "s", two, std::move(floor), ratio, "",
                       std::nullopt, one(with_one) + (note.empty() ? "" : "; " + note)});
  };
  const auto seconds = [](const Summary& ms) { return bench::scaled(ms, 1e-3); };
  // Milliseconds of work split evenly over the cores, in seconds: 8000 ms on 4 cores gives 2 s.
  const auto per_core = [&](const Summary& ms) { return bench::scaled(ms, 1e-3 / cores); };
  const auto& p2 = t.phases2;
  const auto& p1 = t.phases1;
  // Phase floors are shown only when the run gathered them; otherwise the same three phases print
  // without one.
  if (t.floors) {
    phase("opening", p2.opening, p1.opening, Floor{"open both archives", seconds(t.open_ms)});
    phase("discovery", p2.discovery, p1.discovery,
          Floor{fmt::format("cell records gathered from a mapping / {}", cores), per_core(t.mapped_ms)},
          "the floor reads the records only; discovery also parses them and reads the models");
    phase("decoding", p2.decoding, p1.decoding,
          Floor{fmt::format("audit each surface once / {}", cores), per_core(t.audit_ms)},
          "beside it: thumbnails, previews, appearance");
  } else {
    phase("opening", p2.opening, p1.opening, std::nullopt);
    phase("discovery", p2.discovery, p1.discovery, std::nullopt);
    phase("decoding", p2.decoding, p1.decoding, std::nullopt);
  }
  // The writer's floor is the decoding phase of the same two-thread run, so the ratio compares two
  // phases of one run rather than a separate measurement.
  phase("database writer, beside the decoding", p2.writer, p1.writer, Floor{"the decoding", p2.decoding},
        "a ratio above 1: the decoding waits for the writer");
  phase("similar surfaces", p2.similar, p1.similar, std::nullopt);
  phase("database after the decoding", p2.database, p1.database, std::nullopt);
  if (t.floors) {
    rows.push_back(ratio_row(section, "  cell records through the archive reader", "ms", t.reader_ms,
                             Floor{"gathered from a mapping", t.mapped_ms},
                             t.reader_ms.median / t.mapped_ms.median, "", true,
                             fmt::format("{} records, one thread (the run maps the cell archive)", t.records)));
    // ratio_row needs a verdict, but this comparison has no target, so the placeholder is cleared
    // and no verdict is printed.
    rows.back().met.reset();
  }
  // Rebuilding the gallery from the database has an absolute ceiling; its peak memory goes in the
  // note only.
  rows.push_back(Row{section, "gallery again from the database, --threads 2", "s", t.gallery_s, std::nullopt,
                     std::nullopt, "<= 1.5", t.gallery_s.median <= 1.5,
                     fmt::format("--db --gallery; peak {:.0f} MiB", t.gallery_rss_mib.median)});
}

void world_diff_rows(std::vector<Row>& rows, const bench::WorldDiffFigures& d) {
  const std::string section = fmt::format(
      "f. two versions of the world compared (quorvane-diff, databases of {:.0f} and {:.0f} MB)",
      d.old_db_bytes / 1e6, d.new_db_bytes / 1e6);
  // Both diff modes must finish within a second and stay within 512 MiB.
  rows.push_back(Row{section, "quorvane-diff (summary only)", "s", d.summary_s, std::nullopt,
                     std::nullopt, "<= 1", d.summary_s.median <= 1.0, ""});
  rows.push_back(Row{section, "quorvane-diff --report", "s", d.report_s, std::nullopt, std::nullopt,
                     "<= 1", d.report_s.median <= 1.0,
                     fmt::format("report {:.1f} MB", d.report_bytes / 1e6)});
  rows.push_back(Row{section, "peak RSS, summary only", "MiB", d.summary_rss_mib, std::nullopt,
                     std::nullopt, "<= 512", d.summary_rss_mib.median <= 512, ""});
  rows.push_back(Row{section, "peak RSS, --report", "MiB", d.report_rss_mib, std::nullopt,
                     std::nullopt, "<= 512", d.report_rss_mib.median <= 512, ""});
  // The patched world is audited once, outside the rounds, so its single time fills median, min
  // and max.
  const bench::Summary once{d.patched_world_s, d.patched_world_s, d.patched_world_s, 1};
  rows.push_back(Row{section, "  quorvane-world on the patched copy", "s", once, std::nullopt,
                     std::nullopt, "", std::nullopt,
                     d.reused_old_db ? "once; the first version's database is section e's"
                                     : "once; the first version's audited here too"});
}

// Exit status 2 marks a usage error, unlike status 1, which main uses for a failed run or outputs
// that differ.
int usage() {
  std::fputs(
      "usage: qv-bench --world DIR --tool PATH [--json PATH] [--runs N] [--micro-min-time S]\n"
      "                [--scaling DIR,DIR,...] [--no-micro] [--micro-only] [--no-whole-world]\n"
      "                [--world-tool PATH --floor-tool PATH [--world-runs N]]\n"
      "                [--patched-world DIR --diff-tool PATH [--diff-runs N]]\n"
      "                [--large-world DIR]   (with --world-tool; rounds as --world-runs)\n",
      stderr);
  return 2;
}

}  // namespace

// Sections are measured in a fixed order: library and binary on the main world, micro-benchmarks,
// whole world, diff, large world, then scaling. Every step that is switched off or lacks its tools
// is skipped. A table is printed, and JSON is written when asked for.
int main(int argc, char** argv) {
  // Forked before anything else, while this process is small (see Spawner).
  bench::Spawner spawner;
  // libsquish decodes with OpenMP; its floor is one thread, like our decoders.
  omp_set_num_threads(1);

  std::filesystem::path world, tool, json, world_tool, floor_tool, patched_world, diff_tool;
  std::filesystem::path large_world;
  int world_runs = 3;
  int diff_runs = 5;
  int runs = 7;
  double min_time = 0.2;
  bool micro = true;
  bool macro = true;
  bool whole_world = true;
  std::string filter;
  std::vector<std::filesystem::path> scaling;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument, or yields an empty string when none is left.
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--world") world = value();
    else if (a == "--tool") tool = value();
    else if (a == "--json") json = value();
    else if (a == "--runs") runs = std::stoi(value());
    else if (a == "--micro-min-time") min_time = std::stod(value());
    else if (a == "--no-micro") micro = false;
    else if (a == "--world-tool") world_tool = value();
    else if (a == "--floor-tool") floor_tool = value();
    else if (a == "--world-runs") world_runs = std::stoi(value());
    else if (a == "--patched-world") patched_world = value();
    else if (a == "--diff-tool") diff_tool = value();
    else if (a == "--diff-runs") diff_runs = std::stoi(value());
    else if (a == "--large-world") large_world = value();
    else if (a == "--micro-only") macro = false;
    else if (a == "--no-whole-world") whole_world = false;
    else if (a == "--micro-filter") filter = value();
    else if (a == "--scaling") {
      std::stringstream list(value());
      for (std::string item; std::getline(list, item, ',');)
        if (!item.empty()) scaling.emplace_back(item);
    } else return usage();
  }
  // The world and the tool are always required, and the round counts must be positive.
  if (world.empty() || tool.empty() || runs < 1 || diff_runs < 1) return usage();
  // The diff needs both the diff tool and quorvane-world to build its databases; the large world
  // needs quorvane-world.
  if (!patched_world.empty() && (diff_tool.empty() || world_tool.empty())) return usage();
  if (!large_world.empty() && world_tool.empty()) return usage();

  try {
    std::vector<Row> rows;
    bench::MacroOptions options{&spawner, tool, runs};
    bench::WorldFigures full;
    // Stays true when the macro section is skipped, so skipping it never fails the run.
    bool outputs_agree = true;
    if (macro) {
      fmt::print(stderr, "measuring {} ({} rounds)...\n", world.string(), runs);
      full = bench::measure_world(world, options);
      open_rows(rows, "portal.dat", full.portal);
      open_rows(rows, "cell.dat", full.cell);
      run_rows(rows, full.run, "");
      // The process run and the in-process parts must produce byte-identical audit and sheet
      // files.
      outputs_agree = same_file(world / "run" / "audit.json", world / "parts" / "audit.json") &&
                      same_file(world / "run" / "sheet.ppm", world / "parts" / "sheet.ppm");
    }

    if (micro) {
      fmt::print(stderr, "micro-benchmarks ({} repetitions of >= {} s each)...\n", runs, min_time);
      const auto m = bench::run_micro({runs, min_time, world / "portal.dat", world / "chains.dat", filter});
      micro_rows(rows, m);
    }

    // The whole-world section runs only when both tools are given; without them it is skipped
    // silently.
    if (whole_world && !world_tool.empty() && !floor_tool.empty()) {
      fmt::print(stderr, "whole world with quorvane-world ({} rounds)...\n", world_runs);
      // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the
      // per-core division valid.
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      const auto w = bench::measure_whole_world(
          {&spawner, world, world_tool, tool, floor_tool, world_runs, cores, 200});
      whole_world_rows(rows, w, cores);
    }

    if (!patched_world.empty()) {
      fmt::print(stderr, "two versions of the world compared with quorvane-diff ({} rounds)...\n",
                 diff_runs);
      const auto d = bench::measure_world_diff(
          {&spawner, world, patched_world, world_tool, diff_tool, diff_runs});
      world_diff_rows(rows, d);
    }

    if (!large_world.empty()) {
      fmt::print(stderr, "threads on {} ({} rounds)...\n", large_world.string(), world_runs);
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      large_world_rows(rows, bench::measure_threads({&spawner, large_world, world_tool, floor_tool, world_runs}),
                       cores);
    }

    std::vector<bench::WorldFigures> scaled_worlds;
    for (const auto& dir : scaling) {
      fmt::print(stderr, "scaling: measuring {}...\n", dir.string());
      scaled_worlds.push_back(bench::measure_world(dir, options));
    }
    std::string scaling_json = "[]";
    std::vector<std::string> scaling_lines;
    // The full world is appended only when it was measured, and the list is sorted by cell-entry
    // count, so the lines and JSON read from smallest to largest world.
    if (!scaled_worlds.empty() && macro) {
      scaled_worlds.push_back(full);
      std::sort(scaled_worlds.begin(), scaled_worlds.end(),
                [](const auto& a, const auto& b) { return a.cell.entries < b.cell.entries; });
      std::vector<std::pair<double, double>> cell_pts, portal_pts, floor_pts, audit_pts;
      scaling_json = "[\n";
      for (std::size_t i = 0; i < scaled_worlds.size(); ++i) {
        const auto& w = scaled_worlds[i];
        cell_pts.emplace_back(static_cast<double>(w.cell.entries), w.cell.open_ms.median);
        portal_pts.emplace_back(static_cast<double>(w.portal.entries), w.portal.open_ms.median);
        floor_pts.emplace_back(static_cast<double>(w.cell.entries), w.cell.floor_ms.median);
        audit_pts.emplace_back(static_cast<double>(w.run.surfaces), w.run.audit_ms.median);
        scaling_lines.push_back(fmt::format(
            "{:<22} portal {:>6} entries {:>8} ms | cell {:>7} entries {:>8} ms ({:.1f} ns/entry) | "
            "run {:>8} ms, audit {:>8} ms for {:>3} surfaces ({:.3f} ms/surface), RSS {:.1f} MiB",
            w.dir.string(), w.portal.entries, num(w.portal.open_ms.median), w.cell.entries,
            num(w.cell.open_ms.median), w.cell.open_ms.median * 1e6 / static_cast<double>(w.cell.entries),
            num(w.run.wall_ms.median), num(w.run.audit_ms.median), w.run.surfaces,
            w.run.audit_ms.median / static_cast<double>(w.run.surfaces), w.run.rss_mib.median));
        scaling_json += fmt::format(
            R"(    {{"world": "{}", "portal_entries": {}, "cell_entries": {}, "open_portal_ms": {}, "open_cell_ms": {}, "open_cell_floor_ms": {}, "run_ms": {}, "audit_ms": {}, "surfaces": {}, "peak_rss_mib": {}}}{})",
            json_escape(w.dir.string()), w.portal.entries, w.cell.entries, json_summary(w.portal.open_ms),
            json_summary(w.cell.open_ms), json_summary(w.cell.floor_ms), json_summary(w.run.wall_ms),
            json_summary(w.run.audit_ms), w.run.surfaces, json_summary(w.run.rss_mib),
            i + 1 < scaled_worlds.size() ? ",\n" : "\n");
      }
      scaling_json += "  ]";
      // Slopes come out in milliseconds per entry and are scaled by 1e6 to nanoseconds per entry.
      // The audit slope stays in milliseconds per surface.
      const Fit cell = least_squares(cell_pts), portal = least_squares(portal_pts);
      const Fit floor = least_squares(floor_pts), audit = least_squares(audit_pts);
      scaling_lines.push_back(fmt::format(
          "opening slope: cell {:.1f} ns/entry (intercept {:.2f} ms), floor {:.1f} ns/entry; "
          "portal {:.1f} ns/entry; audit slope {:.3f} ms/surface (intercept {:.2f} ms)",
          cell.slope * 1e6, cell.intercept, floor.slope * 1e6, portal.slope * 1e6, audit.slope,
          audit.intercept));
      // Wraps the per-world array in an object that also carries the fitted slopes.
      scaling_json = fmt::format(
          R"({{"worlds": {}, "open_cell_ns_per_entry": {}, "open_cell_floor_ns_per_entry": {}, "open_portal_ns_per_entry": {}, "audit_ms_per_surface": {}, "audit_intercept_ms": {}}})",
          scaling_json, json_number(cell.slope * 1e6), json_number(floor.slope * 1e6),
          json_number(portal.slope * 1e6), json_number(audit.slope), json_number(audit.intercept));
    }

    std::FILE* out = stdout;
    fmt::print(out, "\nquorvane-tools benchmark: world {}, {} rounds (micro: {} repetitions); "
                    "median, min, max; ratios of medians from the same run\n",
               world.string(), runs, runs);
    print_table(rows, out);
    if (!scaling_lines.empty()) {
      fmt::print(out, "d. scaling (medians)\n");
      for (const auto& line : scaling_lines) fmt::print(out, "  {}\n", line);
    }
    // Digests are taken only when the macro run wrote these files; otherwise they stay empty in
    // the JSON.
    const std::string audit_digest = macro ? file_digest(world / "run" / "audit.json") : "";
    const std::string sheet_digest = macro ? file_digest(world / "run" / "sheet.ppm") : "";
    if (macro)
      fmt::print(out, "outputs: audit.json {} sheet.ppm {} (FNV-1a); run and in-process parts {}\n",
                 audit_digest, sheet_digest, outputs_agree ? "byte-identical" : "DIFFER");

    if (!json.empty()) {
      // A bare file name has an empty parent path, so "." is created instead.
      std::filesystem::create_directories(json.parent_path().empty() ? "." : json.parent_path());
      std::ofstream j(json);
      j << fmt::format(
          "{{\n  \"world\": \"{}\",\n  \"rounds\": {},\n  \"micro_repetitions\": {},\n"
          "  \"audit_json_fnv1a\": \"{}\",\n  \"sheet_ppm_fnv1a\": \"{}\",\n  \"outputs_agree\": {},\n"
          "  \"rows\": {},\n  \"scaling\": {}\n}}\n",
          json_escape(world.string()), runs, micro ? runs : 0, audit_digest, sheet_digest,
          outputs_agree ? "true" : "false", json_rows(rows), scaling_json);
      fmt::print(out, "wrote {}\n", json.string());
    }
    // Outputs that differ fail the process even when every figure was printed and written.
    return outputs_agree ? 0 : 1;
  } catch (const std::exception& e) {
    // Any exception thrown while measuring, including a tool failure, ends the run with status 1
    // and no table.
    fmt::print(stderr, "qv-bench: {}\n", e.what());
    return 1;
  }
}
