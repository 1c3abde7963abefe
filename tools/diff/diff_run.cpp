#include "diff_run.hpp"

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include <cstdio>

#include "dat/error.hpp"
#include "diff_json.hpp"
#include "diff_report.hpp"
#include "diff_summary.hpp"
#include "file_url.hpp"
#include "input_guard.hpp"
#include "report.hpp"
#include "staged_file.hpp"
#include "world_db.hpp"

namespace diff {

namespace {

int report_failure(const tools::Failure& f) {
  std::fputs(tools::format_report(f).c_str(), stderr);
  return 1;
}

}  // namespace

int run_diff(const DiffCli& cli) {
  if (cli.json) {
    if (auto r = tools::refuse_overwriting_inputs(*cli.json, {{"the old database", cli.old_db},
                                                              {"the new database", cli.new_db}});
        !r) {
      return report_failure(r.error());
    }
  }
  std::expected<worlddb::WorldDb, tools::Failure> old_db = std::unexpected(tools::Failure{});
  std::expected<worlddb::WorldDb, tools::Failure> new_db = std::unexpected(tools::Failure{});
  tbb::parallel_invoke([&] { old_db = worlddb::load_world_db(cli.old_db); },
                       [&] { new_db = worlddb::load_world_db(cli.new_db); });
  if (!old_db) return report_failure(old_db.error());
  if (!new_db) return report_failure(new_db.error());

  const WorldDiff diff = compare_worlds(*old_db, *new_db);
  if (cli.report) {
    // Only the changed surfaces' thumbnails are read: a world's would be hundreds of megabytes.
    std::vector<std::uint32_t> ids;
    ids.reserve(diff.surfaces.size());
    for (const SurfaceDiff& s : diff.surfaces) ids.push_back(s.id);
    std::expected<void, tools::Failure> old_thumbs, new_thumbs;
    tbb::parallel_invoke([&] { old_thumbs = worlddb::load_thumbnails(cli.old_db, *old_db, ids); },
                         [&] { new_thumbs = worlddb::load_thumbnails(cli.new_db, *new_db, ids); });
    if (!old_thumbs) return report_failure(old_thumbs.error());
    if (!new_thumbs) return report_failure(new_thumbs.error());
  }

  // Every output is built beside its target; the JSON is put in place only once the report
  // is, so a failed run leaves both as they were.
  std::optional<tools::StagedFile> json;
  if (cli.json) {
    auto staged = tools::StagedFile::write(*cli.json, diff_json(*old_db, *new_db, diff));
    if (!staged) {
      return report_failure(tools::Failure::with_context(
          fmt::format("write JSON {}", dat::display_path(*cli.json)), staged.error()));
    }
    json.emplace(std::move(*staged));
  }
  if (cli.report) {
    if (auto written = write_diff_report(*old_db, *new_db, diff, *cli.report); !written)
      return report_failure(written.error());
  }
  if (json) {
    if (auto placed = json->commit(); !placed) {
      return report_failure(tools::Failure::with_context(
          fmt::format("write JSON {}", dat::display_path(*cli.json)), placed.error()));
    }
  }

  if (!cli.quiet) {
    SummaryPlaces places{dat::display_path(cli.old_db), dat::display_path(cli.new_db), {}, {}};
    if (cli.json) places.json = dat::display_path(*cli.json);
    if (cli.report) places.report = dat::display_path(*cli.report);
    std::fputs(summary_text(*old_db, *new_db, diff, places).c_str(), stderr);
    if (cli.json) fmt::print(stderr, "Wrote JSON: {}\n", dat::display_path(*cli.json));
    if (cli.report) {
      fmt::print(stderr, "Wrote report: {} (open {})\n", dat::display_path(*cli.report),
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
