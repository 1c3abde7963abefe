/*
 * Turns quorvane-world's arguments into a WorldCli, using CLI11, or into the exit status to return
 * when help, the version or an error was printed instead. It allows two modes. In the first, both
 * archives are given and the audit runs. In the second, only --db and --gallery are given, and the
 * gallery is rebuilt from the database alone. The string options (--tile, --threads) are checked
 * as decimals while parsing and converted to numbers only after every mode rule has passed.
 */
#include "world/world_cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>
#include <thread>

#include "audit/command_line.hpp"
#include "audit/landblock_key.hpp"

namespace world {

const char* world_version() { return QV_WORLD_VERSION; }


[[nodiscard]] std::expected<WorldCli, int> parse_world_cli(int argc, const char* const* argv) {
  CLI::App app{"Audits every landblock of a world (or the ones listed) in one parallel run and "
               "writes the results into an SQLite database.",
               "quorvane-world"};
  app.failure_message(tools::failure_with_usage(
      "quorvane-world --portal-dat <PORTAL_DAT> --cell-dat <CELL_DAT> --db <DB> [OPTIONS]\n"
      "       quorvane-world --db <DB> --gallery <DIR>"));
  app.footer(
      "Given --db and --gallery without the archives, writes the gallery again from the "
      "database alone (for example for a database of an earlier run).");
  app.set_version_flag("--version", std::string("quorvane-world ") + world_version(),
                       "Print the version and exit");
  // Giving an option twice is an error rather than letting the last value win.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  WorldCli cli;
  std::string portal, cell, db, docs, gallery;
  // Kept as text so that decimal_between can check it. When --tile is absent, this default goes
  // through the same conversion below.
  std::string tile = "64";
  std::string threads;
  auto* portal_option =
      app.add_option("--portal-dat", portal, "Path to the portal DAT")->type_name("PORTAL_DAT");
  auto* cell_option = app.add_option("--cell-dat", cell, "Path to the cell DAT")->type_name("CELL_DAT");
  app.add_option("--db", db,
                 "SQLite database to write (built beside it, then renamed over it when complete)")
      ->type_name("DB")
      ->required();
  app.add_option("--landblocks", cli.landblocks,
                 "`all`, or keys and inclusive ranges separated by commas (e.g. "
                 "0xA9B4,0x0100-0x01FF); each key is read as quorvane-tools reads --landblock")
      ->type_name("LIST")
      ->capture_default_str();
  auto* landblocks_option = app.get_option("--landblocks");
  auto* docs_option =
      app.add_option("--docs", docs,
                     "Also write each landblock's audit document as DIR/XXXX.json, the same bytes "
                     "quorvane-tools --out writes")
          ->type_name("DIR");
  auto* gallery_option =
      app.add_option("--gallery", gallery,
                     "Also write an HTML gallery of every audited surface into DIR (open "
                     "DIR/index.html in a browser)")
          ->type_name("DIR");
  std::string corrections;
  auto* corrections_option =
      app.add_option("--corrections", corrections,
                     "A review's corrections file (the gallery's export): each surface's "
                     "category as a person corrected it, applied where the surface still looks "
                     "as it did (see the database's correction table)")
          ->type_name("FILE");
  auto* tile_option = app.add_option("--tile", tile, "Thumbnail size in pixels (stored in the database, shown by the gallery)")
      ->type_name("TILE")
      ->capture_default_str()
      ->check(tools::decimal_between(1, 1024));
  app.add_option("--threads", threads, "Worker threads (default: one per core)")
      ->type_name("N")
      ->check(tools::decimal_between(1, 1024));
  app.add_flag("--quiet", cli.quiet, "No progress line and no summary; warnings and errors only");

  if (const auto status = tools::reject_unknown_option(app, argc, argv)) return std::unexpected(*status);
  // Unknown options are rejected first, so a mistyped name is reported as such and is not parsed
  // as a positional value.
  if (const auto status = tools::parse_command_line(app, argc, argv)) return std::unexpected(*status);

  // The archives go together; without them only a gallery is written, from the database.
  const bool has_portal = portal_option->count() > 0, has_cell = cell_option->count() > 0;
  // The mode check covers three cases. Only --portal-dat given: has_portal is true and has_cell
  // false, so the error names --cell-dat. Only --cell-dat given: it names --portal-dat. Neither
  // archive and no --gallery: it also names --portal-dat. Any nonzero status from app.exit becomes
  // 2.
  if (has_portal != has_cell || (!has_portal && gallery_option->count() == 0))
    return std::unexpected(app.exit(CLI::RequiredError(has_portal ? "--cell-dat" : "--portal-dat"),
                                    std::cout, std::cerr) == 0 ? 0 : 2);
  if (!has_portal) {
    // In gallery-only mode, every option that only affects an audit is refused by name rather than
    // silently ignored.
    for (const CLI::Option* option : {landblocks_option, docs_option, tile_option, corrections_option}) {
      if (option->count() > 0) {
        return std::unexpected(
            app.exit(CLI::ValidationError(option->get_name() + " needs the archives (--portal-dat and --cell-dat)"),
                     std::cout, std::cerr) == 0 ? 0 : 2);
      }
    }
    cli.gallery_from_db = true;
  }

  cli.portal_dat = portal;
  cli.cell_dat = cell;
  cli.db = db;
  if (docs_option->count() > 0) cli.docs = std::filesystem::path(docs);
  if (gallery_option->count() > 0) cli.gallery = std::filesystem::path(gallery);
  if (corrections_option->count() > 0) cli.corrections = std::filesystem::path(corrections);
  // The check on --tile has already accepted this text, or it is the default "64", so parsing
  // yields a value from 1 to 1024.
  cli.tile = *tools::parse_decimal_u32(tile);
  if (!threads.empty()) {
    cli.threads = *tools::parse_decimal_u32(threads);
  } else {
    // hardware_concurrency may report 0 when the core count is unknown; the max keeps at least one
    // worker.
    cli.threads = std::max(1u, std::thread::hardware_concurrency());
  }
  return cli;
}

}  // namespace world
