/*
 * Turns the command line into a DiffCli and decides the --fail-on exit. parse_fail_on maps
 * comma-separated names to one flag per surface and landblock change kind. parse_diff_cli runs it
 * once as a CLI11 validator and again after a successful parse to fill the flags, and gate_trips
 * tests those flags against the comparison's counts. Help, version and command-line errors end
 * parsing with an exit status instead of a DiffCli.
 */
#include "diff/diff_cli.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "audit/command_line.hpp"

namespace diff {

const char* diff_version() { return QV_DIFF_VERSION; }

// False for a default FailOn, where every flag starts false; true as soon as one surface or
// landblock flag is set.
bool FailOn::any() const {
  for (bool b : surface)
    if (b) return true;
  for (bool b : landblock)
    if (b) return true;
  return false;
}

[[nodiscard]] std::expected<FailOn, std::string> parse_fail_on(std::string_view text) {
  FailOn out;
  std::size_t start = 0;
  // Each pass takes the text up to the next comma, so an empty item is rejected as unknown. That
  // covers empty input, "a,,b" and a trailing comma.
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    bool known = false;
    if (item == "any") {
      out.surface.fill(true);
      out.landblock.fill(true);
      known = true;
    }
    // Accepted names are built from change_name for every kind index, so they follow change_name
    // exactly. For example, "surface.pixels" sets the flag at the Pixels index. Once an item
    // matches, `!known` ends both loops, and naming a kind twice just sets the same flag again.
    for (std::size_t k = 0; k < kSurfaceChangeKinds && !known; ++k) {
      if (item == fmt::format("surface.{}", change_name(static_cast<SurfaceChange>(k))))
        known = out.surface[k] = true;
    }
    for (std::size_t k = 0; k < kLandblockChangeKinds && !known; ++k) {
      if (item == fmt::format("landblock.{}", change_name(static_cast<LandblockChange>(k))))
        known = out.landblock[k] = true;
    }
    if (!known) {
      return std::unexpected(fmt::format(
          "'{}' is not a kind of change: name surface.KIND, landblock.KIND or any (surface kinds: "
          "added, removed, pixels, surface_type, category, failed, fixed, reason, usage, "
          "correction; "
          "landblock kinds: added, removed, surfaces, problems)",
          item));
    }
    // The last item, with no comma after it, ends the loop with every flag named so far; otherwise
    // parsing resumes one past the comma.
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// Trips only for a kind that is both named and counted above zero, so a named kind with a count of
// 0 never trips; with no flags set it always returns false.
bool gate_trips(const WorldDiff& diff, const FailOn& fail_on) {
  for (std::size_t k = 0; k < kSurfaceChangeKinds; ++k)
    if (fail_on.surface[k] && diff.surface_counts[k] > 0) return true;
  for (std::size_t k = 0; k < kLandblockChangeKinds; ++k)
    if (fail_on.landblock[k] && diff.landblock_counts[k] > 0) return true;
  return false;
}

[[nodiscard]] std::expected<DiffCli, int> parse_diff_cli(int argc, const char* const* argv) {
  CLI::App app{"Compares two world databases written by quorvane-world: which surfaces and "
               "landblocks were added, removed or changed, and how.",
               "quorvane-diff"};
  app.failure_message(tools::failure_with_usage("quorvane-diff <OLD_DB> <NEW_DB> [OPTIONS]"));
  app.set_version_flag("--version", std::string("quorvane-diff ") + diff_version(),
                       "Print the version and exit");
  // With the Throw policy, giving an option twice is a command-line error instead of one value
  // silently winning.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app.footer(
      "Exit status: 0 when the comparison ran (whatever it found), 3 when it found a change of "
      "a kind named by --fail-on (after every output was written), 1 when it could not run, 2 "
      "on a command-line error.");

  DiffCli cli;
  std::string old_db, new_db, json, report, fail_on;
  app.add_option("OLD_DB", old_db, "The earlier world database")->type_name("")->required();
  app.add_option("NEW_DB", new_db, "The later world database")->type_name("")->required();
  auto* json_option =
      app.add_option("--json", json, "Also write every change as JSON to FILE (whole or not at all)")
          ->type_name("FILE");
  auto* report_option =
      app.add_option("--report", report,
                     "Also write an HTML page of the changes, with old and new thumbnails, into "
                     "DIR (open DIR/index.html in a browser)")
          ->type_name("DIR");
  app.add_option("--fail-on", fail_on,
                 "Exit with status 3 when a change of one of these kinds is found: "
                 "comma-separated surface.KIND, landblock.KIND or any (e.g. "
                 "surface.failed,surface.pixels,landblock.removed)")
      ->type_name("KINDS")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // CLI11 treats an empty string as acceptance and any other text as the error it
            // reports.
            auto parsed = parse_fail_on(value);
            return parsed ? std::string() : parsed.error();
          },
          "", "KINDS"));
  app.add_flag("--quiet", cli.quiet, "No summary; errors only");

  if (const auto status = tools::reject_unknown_option(app, argc, argv)) return std::unexpected(*status);
  if (const auto status = tools::parse_command_line(app, argc, argv)) return std::unexpected(*status);

  cli.old_db = old_db;
  cli.new_db = new_db;
  // Whether the option appeared decides presence, not whether its text is empty.
  if (json_option->count() > 0) cli.json = std::filesystem::path(json);
  if (report_option->count() > 0) cli.report = std::filesystem::path(report);
  // The dereference relies on the validator having already accepted this same text; with no
  // --fail-on every flag stays false and gate_trips never trips.
  if (!fail_on.empty()) cli.fail_on = *parse_fail_on(fail_on);
  return cli;
}

}  // namespace diff
