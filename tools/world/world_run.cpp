#include "world_run.hpp"

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "archive_checks.hpp"
#include "apply_corrections.hpp"
#include "audit_document.hpp"
#include "corrections.hpp"
#include "database_target.hpp"
#include "cell_index.hpp"
#include "dat/database.hpp"
#include "file_url.hpp"
#include "input_guard.hpp"
#include "gallery.hpp"
#include "gallery_from_database.hpp"
#include "landblock_docs.hpp"
#include "landblock_list.hpp"
#include "progress_line.hpp"
#include "report.hpp"
#include "safe_text.hpp"
#include "review_aids.hpp"
#include "staged_outputs.hpp"
#include "stop_signal.hpp"
#include "world_audit.hpp"
#include "world_database.hpp"

namespace world {

namespace {

constexpr std::size_t kFailuresShown = 10;

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A path or a line for the terminal: control characters from paths, archives, databases and
// files escaped, so that none can move the cursor, set a title or forge a line.
std::string shown(const std::filesystem::path& path) { return tools::terminal_safe(dat::display_path(path)); }
void say(const std::vector<std::string>& lines) {
  for (const auto& line : lines) fmt::print(stderr, "{}\n", tools::terminal_safe(line));
}

void print_gallery_written(const std::filesystem::path& gallery) {
  fmt::print(stderr, "Wrote gallery: {} (open {})\n", shown(gallery),
             tools::file_url(std::filesystem::absolute(gallery) / "index.html"));
}

int report(const tools::Failure& f) {
  std::fputs(tools::terminal_report(f).c_str(), stderr);
  return 1;
}

// What an interruption leaves: staged outputs are removed, none is put in place.
constexpr const char* kNothingReplaced =
    "nothing was replaced: the database, documents and gallery left as they were";

int interrupted(const tools::StopSignal& stop) {
  std::fputs(tools::terminal_report(tools::interruption(stop, kNothingReplaced)).c_str(), stderr);
  return tools::kInterruptedExit;
}

// Puts every staged output in place; a failure leaves every target as it was.
[[nodiscard]] std::expected<void, tools::Failure> commit(tools::StagedOutputs& outputs) {
  auto placed = outputs.commit();
  if (!placed) return std::unexpected(std::move(placed.error()));
  say(*placed);
  return {};
}

[[nodiscard]] std::expected<dat::DatDatabase, tools::Failure> open_archive(const char* which,
                                                             const std::filesystem::path& path,
                                                             bool quiet) {
  if (!quiet) fmt::print(stderr, "Loading {} dat: {}\n", which, shown(path));
  auto db = dat::DatDatabase::open(path);
  if (!db) {
    return std::unexpected(tools::Failure::with_context(
        fmt::format("open {} archive {}", which, dat::display_path(path)), db.error()));
  }
  if (!quiet) fmt::print(stderr, "  {} files: {}\n", which, db->files.size());
  return std::move(*db);
}

struct Timings {
  double open = 0, review = 0, database = 0, docs = 0, gallery = 0, total = 0;
};

void print_summary(const WorldAudit& audit, const Timings& t, const WorldCli& cli) {
  tools::CategoryCounts counts;
  std::size_t failed = 0, with_problems = 0;
  for (const auto& s : audit.surfaces) {
    if (s.result) {
      ++counts[s.corrected_category.value_or(s.result->category)];
    } else {
      ++failed;
    }
  }
  for (const auto& lb : audit.landblocks)
    if (!lb.problems.empty()) ++with_problems;
  fmt::print(stderr, "Landblocks: {} audited, {} with records that could not be read{}\n",
             audit.landblocks.size(), with_problems,
             with_problems == 0 ? "" : " (see the database's problem table)");
  fmt::print(stderr, "Surfaces: {} distinct, {} decoded, {} failed\n", audit.surfaces.size(),
             audit.surfaces.size() - failed, failed);
  if (cli.corrections) {
    std::size_t by_state[4] = {};
    for (const auto& o : audit.corrections) ++by_state[static_cast<int>(o.state)];
    fmt::print(stderr, "Corrections: {} applied, {} stale, {} unused, {} same (the histogram counts the corrected categories)\n",
               by_state[0], by_state[1], by_state[2], by_state[3]);
  }
  std::fputs(tools::histogram_text(counts).c_str(), stderr);
  fmt::print(stderr,
             "Time: {:.2f} s (opening {:.2f} s, discovery {:.2f} s, surfaces {:.2f} s, similar "
             "surfaces {:.2f} s, database {:.2f} s",
             t.total, t.open, audit.discovery_seconds, audit.surfaces_seconds, t.review, t.database);
  if (cli.gallery) fmt::print(stderr, ", gallery {:.2f} s", t.gallery);
  if (cli.docs) fmt::print(stderr, ", documents {:.2f} s", t.docs);
  fmt::print(stderr, ")\n");
  fmt::print(stderr, "Database: {}\n", shown(cli.db));
}

void print_failures(const WorldAudit& audit) {
  std::size_t shown = 0, failed = 0;
  for (const auto& s : audit.surfaces) {
    if (s.result) continue;
    ++failed;
    if (shown < kFailuresShown) {
      fmt::print(stderr, "  warn: surface 0x{:08X} failed to decode: {}\n", s.id,
                 tools::terminal_safe(s.result.error().reason));
      ++shown;
    }
  }
  if (failed > shown) {
    fmt::print(stderr,
               "  warn: {} more surfaces failed (every reason is in the database's surface table)\n",
               failed - shown);
  }
}

}  // namespace

int run_world(const WorldCli& cli) {
  using Clock = std::chrono::steady_clock;
  const auto seconds_since = [](Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  const auto started = Clock::now();
  Timings timings;
  RunInfo info;
  info.version = world_version();
  info.started_at = utc_now();
  info.landblocks = cli.landblocks;
  info.tile = cli.tile;

  // Before any thread starts, so every thread inherits the blocked signals.
  tools::StopSignal stop;
  // Every output is staged beside its target and put in place only when all are complete;
  // whatever ends the run first removes them.
  tools::StagedOutputs outputs;

  if (cli.gallery_from_db) {
    auto folder = outputs.add_folder(*cli.gallery, gallery::gallery_context(*cli.gallery),
                                     gallery::gallery_folder_kind(), {{"the database", cli.db}});
    if (!folder) return report(folder.error());
    say(outputs.take_notes());
    auto written = write_gallery_from_database(cli.db, *folder, *cli.gallery, stop.flag());
    if (stop.requested()) return interrupted(stop);
    if (!written) return report(written.error());
    if (auto placed = commit(outputs); !placed) return report(placed.error());
    if (!cli.quiet) print_gallery_written(*cli.gallery);
    return 0;
  }

  const auto selection = parse_landblock_list(cli.landblocks);
  if (!selection) return report(selection.error());
  say(selection->warnings);
  // Read before any work: a bad file ends the run with nothing written.
  std::vector<Correction> corrections;
  if (cli.corrections) {
    auto read = read_corrections(*cli.corrections, &stop.flag());
    if (!read) return stop.requested() ? interrupted(stop) : report(read.error());
    corrections = std::move(*read);
  }

  // Every target is checked, and its place beside made, before any work: a target that cannot
  // be written ends the run now rather than after the audit.
  const std::initializer_list<tools::NamedInput> inputs = {
      {"the portal archive", cli.portal_dat},
      {"the cell archive", cli.cell_dat},
      {"the corrections file", cli.corrections.value_or(std::filesystem::path())}};
  auto staged_db = outputs.add_file(cli.db, database_context(cli.db), inputs, worlddb::database_target_rules());
  if (!staged_db) return report(staged_db.error());
  std::filesystem::path staged_gallery, staged_docs;
  if (cli.gallery) {
    auto folder = outputs.add_folder(*cli.gallery, gallery::gallery_context(*cli.gallery),
                                     gallery::gallery_folder_kind(), inputs);
    if (!folder) return report(folder.error());
    staged_gallery = *folder;
  }
  if (cli.docs) {
    auto folder = outputs.add_folder(*cli.docs, documents_context(*cli.docs), documents_folder_kind(), inputs);
    if (!folder) return report(folder.error());
    staged_docs = *folder;
  }
  say(outputs.take_notes());

  // Every parallel stage runs in this arena, with the asked-for number of threads.
  tbb::task_arena arena(static_cast<int>(cli.threads));

  auto portal = open_archive("portal", cli.portal_dat, cli.quiet);
  if (!portal) return report(portal.error());
  auto cell = open_archive("cell", cli.cell_dat, cli.quiet);
  if (!cell) return report(cell.error());
  info.portal_dat = dat::display_path(cli.portal_dat);
  info.portal_bytes = portal->file_length();
  info.portal_files = portal->files.size();
  info.cell_dat = dat::display_path(cli.cell_dat);
  info.cell_bytes = cell->file_length();
  info.cell_files = cell->files.size();

  const CellIndex index(*cell);
  timings.open = seconds_since(started);
  if (auto swapped = archives_swapped(*portal, cli.portal_dat, *cell, cli.cell_dat)) return report(*swapped);
  say(archive_warnings(*portal, cli.portal_dat, *cell, cli.cell_dat));

  std::vector<std::uint16_t> keys;
  if (selection->all) {
    keys = index.keys();
  } else {
    // A listed key the cell archive holds nothing for is no landblock of the world: it is left
    // out of the run (and so of the database and the documents), and named.
    std::vector<std::uint16_t> skipped;
    for (const std::uint16_t key : selection->keys) (index.holds(key) ? keys : skipped).push_back(key);
    if (!skipped.empty()) fmt::print(stderr, "{}\n", skipped_keys_warning(skipped));
  }

  if (!cli.quiet)
    fmt::print(stderr, "Auditing {} landblocks with {} threads...\n", keys.size(), cli.threads);
  WorldProgress progress;
  WorldAuditOptions options;
  options.thumbnail_tile = cli.tile;
  WorldAudit audit;
  // The database is begun, and its rows that need discovery alone written, while the surfaces
  // are decoded; a failure there is reported where it always was, after the audit.
  std::optional<WorldDatabaseBuilder> database_rows;
  std::optional<tools::Failure> database_failed;
  BesideDecoding write_database;
  write_database.start = [&](const Discovered& found) {
    auto begun = WorldDatabaseBuilder::begin(*staged_db, cli.db);
    if (!begun) {
      database_failed = std::move(begun.error());
      return;
    }
    database_rows.emplace(std::move(*begun));
    if (auto written = database_rows->write_discovered(found, stop.flag()); !written)
      database_failed = std::move(written.error());
  };
  write_database.between = [&](const Discovered& found) {
    if (database_failed) return;
    if (auto written = database_rows->write_decoded(found); !written)
      database_failed = std::move(written.error());
  };
  {
    const ProgressLine line(progress, !cli.quiet && ::isatty(STDERR_FILENO));
    arena.execute([&] {
      audit = audit_world(*portal, *cell, index, keys, options, progress, stop.flag(), write_database);
    });
  }
  if (audit.stopped || stop.requested()) return interrupted(stop);
  audit.unreached = unreached_surfaces(*portal, audit);
  if (cli.corrections) {
    audit.corrections = apply_corrections(audit, corrections);
    say(correction_warnings(audit.corrections));
  }
  auto phase = Clock::now();
  arena.execute([&] { add_review_aids(audit); });
  timings.review = seconds_since(phase);

  if (audit.surfaces.empty()) {
    bool problems = false;
    for (const auto& lb : audit.landblocks) problems = problems || !lb.problems.empty();
    if (problems) {
      fmt::print(stderr,
                 "warning: no surface was found and models could not be read: are both archives "
                 "from the same world? (reasons in the database's problem table)\n");
    }
  }
  print_failures(audit);

  info.finished_at = utc_now();
  phase = Clock::now();
  if (database_failed) {
    if (stop.requested()) return interrupted(stop);
    return report(*database_failed);
  }
  std::expected<void, tools::Failure> written =
      arena.execute([&] { return database_rows->finish(info, audit, stop.flag()); });
  if (stop.requested()) return interrupted(stop);
  if (!written) return report(written.error());
  timings.database = seconds_since(phase);

  // The gallery is written from the database itself, as a gallery written again later is.
  if (cli.gallery) {
    phase = Clock::now();
    written = write_gallery_from_database(*staged_db, staged_gallery, *cli.gallery, stop.flag());
    if (stop.requested()) return interrupted(stop);
    if (!written) return report(written.error());
    timings.gallery = seconds_since(phase);
  }
  if (cli.docs) {
    phase = Clock::now();
    arena.execute([&] {
      written = write_landblock_docs(staged_docs, *cli.docs, audit, cli.portal_dat, cli.cell_dat, stop.flag());
    });
    if (stop.requested()) return interrupted(stop);
    if (!written) return report(written.error());
    timings.docs = seconds_since(phase);
  }

  // The last moment a signal is taken: from here the outputs go in place, all of them.
  if (stop.requested()) return interrupted(stop);
  if (auto placed = commit(outputs); !placed) return report(placed.error());
  if (!cli.quiet) {
    fmt::print(stderr, "Wrote database: {}\n", shown(cli.db));
    if (cli.gallery) print_gallery_written(*cli.gallery);
    if (cli.docs) {
      fmt::print(stderr, "Wrote {} audit documents: {}\n", audit.landblocks.size(), shown(*cli.docs));
    }
  }

  timings.total = seconds_since(started);
  if (!cli.quiet) print_summary(audit, timings, cli);
  return 0;
}

}  // namespace world
