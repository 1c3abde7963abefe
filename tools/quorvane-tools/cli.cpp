/*
 * Builds the quorvane-tools command line with CLI11 and turns it into a Cli. Each option is bound
 * to a local string seeded from the Cli's default, so an option left out keeps that default and
 * the help shows it. Only after parsing are the strings turned into the Cli's paths and numbers.
 * Help and parse errors come back as parse_command_line's status, which the caller returns as the
 * exit code.
 */
#include "quorvane-tools/cli.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <iostream>
#include <string>

#include "audit/command_line.hpp"

namespace tools {


[[nodiscard]] std::expected<Cli, int> parse_cli(int argc, const char* const* argv) {
  CLI::App app{"", "quorvane-tools"};
  app.failure_message(failure_with_usage("quorvane-tools [OPTIONS] --out <OUT>"));

  // Every option may be given once; a repeated one is a command-line error.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  Cli cli;
  std::string portal = cli.portal_dat.native();
  std::string cell = cli.cell_dat.native();
  std::string out;
  std::string sheet;
  std::string tile = std::to_string(cli.tile);
  std::string cols = std::to_string(cli.cols);

  app.add_option("--portal-dat", portal, "Path to the portal DAT")
      ->type_name("PORTAL_DAT")
      ->capture_default_str();
  app.add_option("--cell-dat", cell, "Path to the cell DAT (used to read LandblockInfo + EnvCells)")
      ->type_name("CELL_DAT")
      ->capture_default_str();
  app.add_option("--landblock", cli.landblock, "Landblock packed key (e.g. 0xA9B4 = Brackwater)")
      ->type_name("LANDBLOCK")
      ->capture_default_str();
  app.add_option("--out", out, "Output JSON path")->type_name("OUT")->required();
  auto* sheet_option =
      app.add_option("--contact-sheet", sheet,
                     fmt::format("Optional PPM contact sheet output path. Each tile is {0}×{0}; "
                                 "tile label baked in stats JSON. PPM is uncompressed but "
                                 "universally viewable; convert with `convert sheet.ppm "
                                 "sheet.png` for sharing",
                                 cli.tile))
          ->type_name("CONTACT_SHEET");
  // Taken as text and checked as a decimal in the 32-bit range, so a value such as 5000000000 is
  // refused by the parser instead of being wrapped.
  app.add_option("--tile", tile,
                 fmt::format("Tile size for the contact sheet (default {})", cli.tile))
      ->type_name("TILE")
      ->capture_default_str()
      ->check(decimal_between(0, 0xFFFFFFFF));
  app.add_option("--cols", cols,
                 fmt::format("Tiles per row in the contact sheet (default {})", cli.cols))
      ->type_name("COLS")
      ->capture_default_str()
      ->check(decimal_between(0, 0xFFFFFFFF));

  if (const auto status = parse_command_line(app, argc, argv)) return std::unexpected(*status);

  cli.portal_dat = portal;
  cli.cell_dat = cell;
  cli.out = out;
  // The option counts even when given an empty string, so contact_sheet is then set; when the
  // option is left out it stays empty and run writes no sheet.
  if (sheet_option->count() > 0) cli.contact_sheet = std::filesystem::path(sheet);
  // The dereference relies on the check given to --tile and --cols having already accepted this
  // text during parsing.
  cli.tile = *parse_decimal_u32(tile);
  cli.cols = *parse_decimal_u32(cols);
  return cli;
}

}  // namespace tools
