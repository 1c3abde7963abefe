#include "world/world_run.hpp"

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "world/archive_checks.hpp"
#include "world/apply_corrections.hpp"
#include "audit/audit_document.hpp"
#include "world/corrections.hpp"
#include "worlddb/database_target.hpp"
#include "world/cell_index.hpp"
#include "dat/database.hpp"
#include "run/file_url.hpp"
#include "run/input_guard.hpp"
#include "gallery/gallery.hpp"
#include "world/gallery_from_database.hpp"
#include "world/landblock_docs.hpp"
#include "world/landblock_list.hpp"
#include "world/progress_line.hpp"
#include "run/error_report.hpp"
#include "run/safe_text.hpp"
#include "world/review_aids.hpp"
#include "run/staged_outputs.hpp"
#include "run/stop_signal.hpp"
#include "world/world_audit.hpp"
#include "world/world_database.hpp"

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

void print_gallery_written(const std::filesystem::path& gallery) {
  fmt::print(stderr, "Wrote gallery: {} (open {})\n", tools::shown_path(gallery),
             tools::file_url(std::filesystem::absolute(gallery) / "index.html"));
}

int report(const tools::Failure& f) {
  std::fputs(tools::format_report(tools::terminal_safe(f)).c_str(), stderr);
  return 1;
}

// What an interruption leaves: staged outputs are removed, none is put in place.
constexpr const char* kNothingReplaced =
    "nothing was replaced: the database, documents and gallery left as they were";

int interrupted(const tools::StopSignal& stop) {
  std::fputs(tools::format_report(tools::interruption(stop, kNothingReplaced)).c_str(), stderr);
  return tools::kInterruptedExit;
}

// Puts every staged output in place; a failure leaves every target as it was.
[[nodiscard]] std::expected<void, tools::Failure> commit(tools::StagedOutputs& outputs) {
  auto placed = outputs.commit();
  if (!placed) return std::unexpected(std::move(placed.error()));
  for (const auto& line : *placed) tools::print_line(line);
  return {};
}

[[nodiscard]] std::expected<dat::DatDatabase, tools::Failure> open_archive(const char* which,
                                                             const std::filesystem::path& path,
                                                             bool quiet, dat::ArchiveAccess access) {
  if (!quiet) fmt::print(stderr, "Loading {} dat: {}\n", which, tools::shown_path(path));
  auto db = dat::DatDatabase::open(path, access);
  if (!db) {
    return std::unexpected(tools::Failure::with_context(
        fmt::format("open {} archive {}", which, dat::display_path(path)), db.error()));
  }
  if (!quiet) fmt::print(stderr, "  {} files: {}\n", which, db->files.size());
  return std::move(*db);
}

struct Timings {
  double open = 0, review = 0, database = 0, docs = 0, gallery = 0, total = 0;
  double writer = 0;  // the database writer's busy time beside the decoding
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
  fmt::print(stderr, "; beside the surfaces: decoding {:.2f} s, database writer {:.2f} s)\n",
             audit.decoding_seconds, t.writer);
  fmt::print(stderr, "Database: {}\n", tools::shown_path(cli.db));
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

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// --gallery with --db naming an existing database: the gallery written again from it alone.
int run_gallery_from_database(const WorldCli& cli, tools::StopSignal& stop, tools::StagedOutputs& outputs) {
  auto folder = outputs.add_folder(*cli.gallery, gallery::gallery_context(*cli.gallery),
                                   gallery::gallery_folder_kind(), {{"the database", cli.db}});
  if (!folder) return report(folder.error());
  for (const auto& line : outputs.take_notes()) tools::print_line(line);
  tbb::task_arena arena(static_cast<int>(cli.threads));
  const auto written =
      arena.execute([&] { return write_gallery_from_database(cli.db, *folder, *cli.gallery, stop.flag()); });
  if (stop.requested()) return interrupted(stop);
  if (!written) return report(written.error());
  if (auto placed = commit(outputs); !placed) return report(placed.error());
  if (!cli.quiet) print_gallery_written(*cli.gallery);
  return 0;
}

// Where each output is built, beside its target (empty paths for outputs not asked for).
struct StagedTargets {
  std::filesystem::path db, gallery, docs;
};

// Every target is checked, and its place beside made, before any work: a target that cannot
// be written ends the run now rather than after the audit.
[[nodiscard]] std::expected<StagedTargets, tools::Failure> stage_targets(const WorldCli& cli,
                                                                         tools::StagedOutputs& outputs) {
  const std::initializer_list<tools::NamedInput> inputs = {
      {"the portal archive", cli.portal_dat},
      {"the cell archive", cli.cell_dat},
      {"the corrections file", cli.corrections.value_or(std::filesystem::path())}};
  StagedTargets staged;
  auto db = outputs.add_file(cli.db, database_context(cli.db), inputs, worlddb::database_target_rules());
  if (!db) return std::unexpected(std::move(db.error()));
  staged.db = *db;
  if (cli.gallery) {
    auto folder = outputs.add_folder(*cli.gallery, gallery::gallery_context(*cli.gallery),
                                     gallery::gallery_folder_kind(), inputs);
    if (!folder) return std::unexpected(std::move(folder.error()));
    staged.gallery = *folder;
  }
  if (cli.docs) {
    auto folder = outputs.add_folder(*cli.docs, documents_context(*cli.docs), documents_folder_kind(), inputs);
    if (!folder) return std::unexpected(std::move(folder.error()));
    staged.docs = *folder;
  }
  return staged;
}

struct OpenedWorld {
  dat::DatDatabase portal, cell;
};

// Both archives opened, the run's facts about them noted in `info`.
[[nodiscard]] std::expected<OpenedWorld, tools::Failure> open_world(const WorldCli& cli, RunInfo& info) {
  // The cell archive is read whole, record by record, by discovery: mapped. The portal
  // archive's records are fewer and mostly large (textures): read, so that its pages do not
  // count in the run's memory.
  auto portal = open_archive("portal", cli.portal_dat, cli.quiet, dat::ArchiveAccess::Reads);
  if (!portal) return std::unexpected(std::move(portal.error()));
  auto cell = open_archive("cell", cli.cell_dat, cli.quiet, dat::ArchiveAccess::Mapped);
  if (!cell) return std::unexpected(std::move(cell.error()));
  info.portal_dat = dat::display_path(cli.portal_dat);
  info.portal_bytes = portal->file_length();
  info.portal_files = portal->files.size();
  info.cell_dat = dat::display_path(cli.cell_dat);
  info.cell_bytes = cell->file_length();
  info.cell_files = cell->files.size();
  return OpenedWorld{std::move(*portal), std::move(*cell)};
}

// The landblocks of the run. A listed key the cell archive holds nothing for is no landblock
// of the world: it is left out of the run (and so of the database and the documents), and
// named.
std::vector<std::uint16_t> landblocks_to_audit(const LandblockSelection& selection, const CellIndex& index) {
  if (selection.all) return index.keys();
  std::vector<std::uint16_t> keys, skipped;
  for (const std::uint16_t key : selection.keys) (index.holds(key) ? keys : skipped).push_back(key);
  if (!skipped.empty()) tools::print_line(skipped_keys_warning(skipped));
  return keys;
}

// The database begun, and its rows that need discovery alone written, by its own thread while
// the surfaces are decoded (with --threads 1, by the one thread before and between them: see
// BesideDecoding); a failure there is kept and reported where it always was, after the audit.
class DatabaseBeside {
 public:
  DatabaseBeside(const std::filesystem::path& staged, const std::filesystem::path& target,
                 const std::atomic<bool>& stop)
      : staged_(staged), target_(target), stop_(stop) {}

  BesideDecoding hooks() {
    BesideDecoding beside;
    beside.start = [this](const Discovered& found) {
      const Busy busy(*this);
      auto begun = WorldDatabaseBuilder::begin(staged_, target_);
      if (!begun) {
        failed_ = std::move(begun.error());
        return;
      }
      rows_.emplace(std::move(*begun));
      if (auto written = rows_->write_discovered(found, stop_); !written) failed_ = std::move(written.error());
    };
    beside.between = [this](const Discovered& found) {
      const Busy busy(*this);
      if (failed_) return;
      if (auto written = rows_->write_decoded(found); !written) failed_ = std::move(written.error());
    };
    return beside;
  }

  // How long the hooks ran, in seconds (read once the audit is done).
  double busy_seconds() const { return busy_; }

  // The rest of the rows from the complete audit, the file closed.
  [[nodiscard]] std::expected<void, tools::Failure> finish(const RunInfo& info, WorldAudit& audit) {
    if (failed_) return std::unexpected(std::move(*failed_));
    if (!rows_) return std::unexpected(tools::Failure{database_context(target_), {"interrupted"}});
    return rows_->finish(info, audit, stop_);
  }

 private:
  std::filesystem::path staged_, target_;
  const std::atomic<bool>& stop_;
  std::optional<WorldDatabaseBuilder> rows_;
  std::optional<tools::Failure> failed_;
  double busy_ = 0;

  // Adds the time of one hook's run to busy_ (the hooks run one after the other).
  struct Busy {
    explicit Busy(DatabaseBeside& of) : of(of) {}
    ~Busy() { of.busy_ += seconds_since(began); }
    DatabaseBeside& of;
    Clock::time_point began = Clock::now();
  };
};

// What the audit adds once every surface is decoded: the surfaces no landblock reaches, the
// corrections applied (their warnings printed), the review aids.
void complete_audit(WorldAudit& audit, const dat::DatDatabase& portal, const WorldCli& cli,
                    const std::vector<Correction>& corrections, tbb::task_arena& arena) {
  audit.unreached = unreached_surfaces(portal, audit);
  if (cli.corrections) {
    audit.corrections = apply_corrections(audit, corrections);
    for (const auto& line : correction_warnings(audit.corrections)) tools::print_line(line);
  }
  arena.execute([&] { add_review_aids(audit); });
}

void warn_when_nothing_found(const WorldAudit& audit) {
  if (!audit.surfaces.empty()) return;
  bool problems = false;
  for (const auto& lb : audit.landblocks) problems = problems || !lb.problems.empty();
  if (problems) {
    fmt::print(stderr,
               "warning: no surface was found and models could not be read: are both archives "
               "from the same world? (reasons in the database's problem table)\n");
  }
}

void print_written(const WorldCli& cli, const WorldAudit& audit) {
  fmt::print(stderr, "Wrote database: {}\n", tools::shown_path(cli.db));
  if (cli.gallery) print_gallery_written(*cli.gallery);
  if (cli.docs) {
    fmt::print(stderr, "Wrote {} audit documents: {}\n", audit.landblocks.size(), tools::shown_path(*cli.docs));
  }
}

}  // namespace

int run_world(const WorldCli& cli) {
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
  if (cli.gallery_from_db) return run_gallery_from_database(cli, stop, outputs);

  const auto selection = parse_landblock_list(cli.landblocks);
  if (!selection) return report(selection.error());
  for (const auto& line : selection->warnings) tools::print_line(line);
  // Read before any work: a bad file ends the run with nothing written.
  std::vector<Correction> corrections;
  if (cli.corrections) {
    auto read = read_corrections(*cli.corrections, &stop.flag());
    if (!read) return stop.requested() ? interrupted(stop) : report(read.error());
    corrections = std::move(*read);
  }
  const auto staged = stage_targets(cli, outputs);
  if (!staged) return report(staged.error());
  for (const auto& line : outputs.take_notes()) tools::print_line(line);

  // Every parallel stage runs in this arena, with the asked-for number of threads.
  tbb::task_arena arena(static_cast<int>(cli.threads));

  auto world = open_world(cli, info);
  if (!world) return report(world.error());
  const dat::DatDatabase& portal = world->portal;
  const dat::DatDatabase& cell = world->cell;
  const CellIndex index(cell);
  timings.open = seconds_since(started);
  if (auto swapped = archives_swapped(portal, cli.portal_dat, cell, cli.cell_dat)) return report(*swapped);
  for (const auto& line : archive_warnings(portal, cli.portal_dat, cell, cli.cell_dat))
    tools::print_line(line);
  const std::vector<std::uint16_t> keys = landblocks_to_audit(*selection, index);

  if (!cli.quiet)
    fmt::print(stderr, "Auditing {} landblocks with {} threads...\n", keys.size(), cli.threads);
  WorldProgress progress;
  WorldAuditOptions options;
  options.thumbnail_tile = cli.tile;
  WorldAudit audit;
  DatabaseBeside database(staged->db, cli.db, stop.flag());
  {
    const ProgressLine line(progress, !cli.quiet && ::isatty(STDERR_FILENO));
    const BesideDecoding beside = database.hooks();
    arena.execute([&] { audit = audit_world(portal, cell, index, keys, options, progress, stop.flag(), beside); });
  }
  timings.writer = database.busy_seconds();
  if (audit.stopped || stop.requested()) return interrupted(stop);
  auto phase = Clock::now();
  complete_audit(audit, portal, cli, corrections, arena);
  timings.review = seconds_since(phase);
  warn_when_nothing_found(audit);
  print_failures(audit);

  info.finished_at = utc_now();
  phase = Clock::now();
  std::expected<void, tools::Failure> written = arena.execute([&] { return database.finish(info, audit); });
  if (stop.requested()) return interrupted(stop);
  if (!written) return report(written.error());
  timings.database = seconds_since(phase);

  // The gallery is written from the database itself, as a gallery written again later is.
  if (cli.gallery) {
    phase = Clock::now();
    written = arena.execute(
        [&] { return write_gallery_from_database(staged->db, staged->gallery, *cli.gallery, stop.flag()); });
    if (stop.requested()) return interrupted(stop);
    if (!written) return report(written.error());
    timings.gallery = seconds_since(phase);
  }
  if (cli.docs) {
    phase = Clock::now();
    arena.execute([&] {
      written = write_landblock_docs(staged->docs, *cli.docs, audit, cli.portal_dat, cli.cell_dat, stop.flag());
    });
    if (stop.requested()) return interrupted(stop);
    if (!written) return report(written.error());
    timings.docs = seconds_since(phase);
  }

  // The last moment a signal is taken: from here the outputs go in place, all of them.
  if (stop.requested()) return interrupted(stop);
  if (auto placed = commit(outputs); !placed) return report(placed.error());
  if (!cli.quiet) print_written(cli, audit);
  timings.total = seconds_since(started);
  if (!cli.quiet) print_summary(audit, timings, cli);
  return 0;
}

}  // namespace world
