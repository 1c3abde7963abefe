/*
 * Runs one audit of a landblock. It opens the portal archive and then the cell archive, and checks
 * that no output names either of them. It then gathers the landblock's surface ids, audits each
 * surface in turn and writes the audit JSON, then the optional contact sheet. Every failure ends
 * the run as a Failure, except a surface that fails to decode, which is only warned about and left
 * out.
 */
#include "quorvane-tools/run.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "audit/audit_document.hpp"
#include "audit/contact_sheet.hpp"
#include "dat/database.hpp"
#include "audit/discovery.hpp"
#include "run/file_output.hpp"
#include "run/input_guard.hpp"
#include "audit/surface_audit.hpp"

namespace tools {

[[nodiscard]] std::expected<void, Failure> run(const Cli& cli, std::uint16_t key) {
  fmt::print(stderr, "Loading portal dat: {}\n", dat::display_path(cli.portal_dat));
  auto portal = dat::DatDatabase::open(cli.portal_dat);
  if (!portal) return std::unexpected(Failure::from(portal.error()));
  fmt::print(stderr, "  portal files: {}\n", portal->files.size());

  fmt::print(stderr, "Loading cell dat: {}\n", dat::display_path(cli.cell_dat));
  auto cell = dat::DatDatabase::open(cli.cell_dat);
  if (!cell) return std::unexpected(Failure::from(cell.error()));
  fmt::print(stderr, "  cell files: {}\n", cell->files.size());

  // Before any work: an output that names one of the archives would destroy it.
  const std::initializer_list<NamedInput> inputs = {{"the portal archive", cli.portal_dat},
                                                    {"the cell archive", cli.cell_dat}};
  // Done before discovery and the audit, so a wrong --out or --contact-sheet costs no work and
  // leaves no file behind.
  if (auto r = refuse_overwriting_inputs(cli.out, inputs); !r) return r;
  if (cli.contact_sheet) {
    if (auto r = refuse_overwriting_inputs(*cli.contact_sheet, inputs); !r) return r;
  }

  fmt::print(stderr, "Discovering surfaces for landblock 0x{:04X}...\n", key);
  const SurfaceIdSet ids = discover_surfaces(*cell, *portal, key);
  fmt::print(stderr, "  found {} unique surface DIDs\n", ids.size());

  // Each image is measured, then reduced to what the sheet needs (nothing without a sheet),
  // so no more than one full image is held at a time.
  const std::optional<std::uint32_t> sheet_tile =
      cli.contact_sheet ? std::optional(cli.tile) : std::nullopt;
  SurfaceAudits audits;
  audits.decoded.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    SurfaceAuditResult result = audit_surface(*portal, id);
    if (!result) {
      fmt::print(stderr, "  warn: surface 0x{:08X} failed to decode\n", id);
      continue;
    }
    keep_for_sheet(*result, sheet_tile);
    // The result is moved in only after keep_for_sheet has reduced it to what the sheet needs.
    add_audit(audits, std::move(result));
  }

  const AuditDoc doc =
      build_audit_doc(key, cli.portal_dat, cli.cell_dat, audits.decoded, audits.counts);
  // The audit is written before the sheet, so a failing sheet still leaves a complete audit file
  // behind.
  if (auto written = write_audit(doc, cli.out); !written) return written;
  fmt::print(stderr, "Wrote audit: {}\n", dat::display_path(cli.out));
  std::fputs(histogram_text(doc.category_counts).c_str(), stderr);

  if (cli.contact_sheet) {
    // Errors here are ignored; if the folder cannot be made, write_contact_sheet reports it.
    create_parent_directories(*cli.contact_sheet);
    if (auto sheet = write_contact_sheet(audits.decoded, *cli.contact_sheet, cli.tile, cli.cols);
        !sheet)
      return sheet;
    fmt::print(stderr, "Wrote contact sheet: {}\n", dat::display_path(*cli.contact_sheet));
  }
  return {};
}

}  // namespace tools
