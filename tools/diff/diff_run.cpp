#include "diff/diff_run.hpp"

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include <sys/stat.h>

#include <cstdio>

#include "diff/comparison_target.hpp"
#include "dat/error.hpp"
#include "diff/diff_json.hpp"
#include "diff/diff_report.hpp"
#include "diff/diff_summary.hpp"
#include "run/file_url.hpp"
#include "run/file_output.hpp"
#include "run/error_report.hpp"
#include "run/safe_text.hpp"
#include "run/staged_outputs.hpp"
#include "run/stop_signal.hpp"
#include "worlddb/memory_need.hpp"
#include "worlddb/world_db.hpp"

namespace diff {

namespace {

int report_failure(const tools::Failure& f) {
  std::fputs(tools::format_report(tools::terminal_safe(f)).c_str(), stderr);
  return 1;
}

int interrupted(const tools::StopSignal& stop) {
  std::fputs(tools::format_report(tools::terminal_safe(tools::interruption(
                                     stop, "nothing was replaced: the JSON and the report left as they were")))
                 .c_str(),
             stderr);
  return tools::kInterruptedExit;
}

// The document into the staged file as it is written, a few megabytes at a time (a
// comparison's JSON may be gigabytes).
[[nodiscard]] std::expected<void, std::string> write_json(const std::filesystem::path& path,
                                                          const worlddb::WorldDb& old_db,
                                                          const worlddb::WorldDb& new_db, const WorldDiff& diff,
                                                          const std::atomic<bool>& stop) {
  auto file = tools::OutputFile::create(path);
  if (!file) return std::unexpected(file.error().text());
  auto written = write_diff_json(
      old_db, new_db, diff,
      [&](std::string_view piece) -> std::expected<void, std::string> {
        if (auto r = file->write_all(piece); !r) return std::unexpected(r.error().text());
        return {};
      },
      &stop);
  if (!written) return written;
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error().text());
  return {};
}

// What a comparison holds per surface of either world beyond its rows: its entry in the
// changes (an entry and its list of kinds), and with a report, the page data for it.
constexpr std::uint64_t kComparisonPerSurface = sizeof(SurfaceDiff) + 32;
constexpr std::uint64_t kReportPerSurface = 512;

// Whether the two paths name one file (the same device and inode).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The budget filled with the room this process has, or null when that is not known.
worlddb::MemoryBudget* with_room(worlddb::MemoryBudget& budget, bool report) {
  const auto room = worlddb::memory_room();
  if (!room) return nullptr;
  budget.left = room->bytes;
  budget.limit = room->limit;
  budget.per_surface = kComparisonPerSurface + (report ? kReportPerSurface : 0);
  budget.purpose = "comparing it";
  return &budget;
}

std::string json_context(const std::filesystem::path& path) {
  return fmt::format("write JSON {}", dat::display_path(path));
}

}  // namespace

int run_diff(const DiffCli& cli) {
  // Before any thread starts, so every thread inherits the blocked signals.
  tools::StopSignal stop;
  // Both outputs are staged beside their targets before any work and put in place together.
  tools::StagedOutputs outputs;
  const std::initializer_list<tools::NamedInput> inputs = {{"the old database", cli.old_db},
                                                           {"the new database", cli.new_db}};
  std::filesystem::path staged_json, staged_report;
  if (cli.json) {
    auto file = outputs.add_file(*cli.json, json_context(*cli.json), inputs, comparison_target_rules());
    if (!file) return report_failure(file.error());
    staged_json = *file;
  }
  if (cli.report) {
    auto folder = outputs.add_folder(*cli.report, report_context(*cli.report), report_folder_kind(), inputs);
    if (!folder) return report_failure(folder.error());
    staged_report = *folder;
  }
  for (const auto& line : outputs.take_notes()) tools::print_line(line);

  // Each database through one connection and one read transaction, rows and thumbnails alike.
  std::expected<worlddb::WorldDbReader, tools::Failure> old_reader = std::unexpected(tools::Failure{});
  std::expected<worlddb::WorldDbReader, tools::Failure> new_reader = std::unexpected(tools::Failure{});
  // What both take together is counted before either is read: two worlds too large for the
  // memory this run has are refused at once.
  worlddb::MemoryBudget budget;
  worlddb::MemoryBudget* const counted = with_room(budget, cli.report.has_value());
  // The same file named twice (a world against itself, or a link to it) is read once: one
  // connection to it, as a database in WAL mode is read by one at a time.
  const bool one_file = same_file(cli.old_db, cli.new_db);
  tbb::parallel_invoke(
      [&] { old_reader = worlddb::WorldDbReader::open(cli.old_db, {.budget = counted, .stop = &stop.flag()}); },
      [&] {
        if (!one_file)
          new_reader = worlddb::WorldDbReader::open(cli.new_db, {.budget = counted, .stop = &stop.flag()});
      });
  if (stop.requested()) return interrupted(stop);
  if (!old_reader) return report_failure(old_reader.error());
  if (!one_file && !new_reader) return report_failure(new_reader.error());
  worlddb::WorldDbReader* const new_source = one_file ? &*old_reader : &*new_reader;
  worlddb::WorldDb* const old_db = &old_reader->world;
  worlddb::WorldDb* const new_db = &new_source->world;

  const WorldDiff diff = compare_worlds(*old_db, *new_db, &stop.flag());
  if (stop.requested()) return interrupted(stop);
  if (cli.report) {
    // Only the changed surfaces' thumbnails are read: a world's would be hundreds of megabytes.
    std::vector<std::uint32_t> ids;
    ids.reserve(diff.surfaces.size());
    for (const SurfaceDiff& s : diff.surfaces) ids.push_back(s.id);
    std::expected<void, tools::Failure> old_thumbs, new_thumbs;
    tbb::parallel_invoke([&] { old_thumbs = old_reader->load_thumbnails(ids); },
                         [&] {
                           if (!one_file) new_thumbs = new_source->load_thumbnails(ids);
                         });
    if (stop.requested()) return interrupted(stop);
    if (!old_thumbs) return report_failure(old_thumbs.error());
    if (!new_thumbs) return report_failure(new_thumbs.error());
  }

  if (cli.json) {
    if (auto written = write_json(staged_json, *old_db, *new_db, diff, stop.flag()); !written) {
      if (stop.requested()) return interrupted(stop);
      return report_failure(tools::Failure::with_context(json_context(*cli.json), written.error()));
    }
  }
  if (cli.report) {
    auto written = write_diff_report(*old_db, *new_db, diff, staged_report, *cli.report, stop.flag());
    if (stop.requested()) return interrupted(stop);
    if (!written) return report_failure(written.error());
  }
  // The last moment a signal is taken: from here the outputs go in place, both of them.
  if (stop.requested()) return interrupted(stop);
  auto placed = outputs.commit();
  if (!placed) return report_failure(placed.error());
  for (const auto& line : *placed) tools::print_line(line);

  if (!cli.quiet) {
    SummaryPlaces places{tools::shown_path(cli.old_db), tools::shown_path(cli.new_db), {}, {}};
    if (cli.json) places.json = tools::shown_path(*cli.json);
    if (cli.report) places.report = tools::shown_path(*cli.report);
    std::fputs(summary_text(*old_db, *new_db, diff, places).c_str(), stderr);
    if (cli.json) fmt::print(stderr, "Wrote JSON: {}\n", tools::shown_path(*cli.json));
    if (cli.report) {
      fmt::print(stderr, "Wrote report: {} (open {})\n", tools::shown_path(*cli.report),
                 tools::file_url(std::filesystem::absolute(*cli.report) / "index.html"));
    }
  }
  if (gate_trips(diff, cli.fail_on)) {
    if (!cli.quiet) fmt::print(stderr, "Changes of a kind named by --fail-on were found: exit status 3\n");
    return kGateExit;
  }
  return 0;
}

}  // namespace diff
