/*
 * Builds the plain-text summary from two loaded databases and their WorldDiff. It starts with an
 * optional note that the runs audited different landblocks, then a block for each run and a table
 * of counts for every surface and landblock kind. If every count is zero it stops at "No change.".
 * Otherwise, for each kind with a non-zero count, it lists up to kEntriesShown entries in diff
 * order and points to where the rest are written. Entries find their database rows through
 * old_index and new_index, so the diff must match the two databases passed with it.
 */
#include "diff/diff_summary.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "run/safe_text.hpp"

namespace diff {

namespace {

using worlddb::LandblockRow;
using worlddb::SurfaceRow;
using worlddb::WorldDb;

// Clamps a stored signed count so that a negative value prints as 0 rather than as a huge unsigned
// number, e.g. -1 -> 0.
std::uint64_t count(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// Text from a database or a path, as the terminal may show it.
std::string shown(std::string_view text) { return tools::terminal_safe(text); }

// "1 surface", "2 surfaces".
std::string count_of(std::uint64_t n, std::string_view noun) {
  // Only exactly 1 takes the singular, so 0 gives "0 surfaces".
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

// Three lines per run, with `which` as the label ("Old" or "New"). The landblock and surface
// totals go through count() and count_of(), while decoded, failed, byte and file counts print as
// stored.
std::string run_lines(const char* which, const std::string& path, const WorldDb& db) {
  const auto& r = db.run;
  return fmt::format(
      "{}: {}\n"
      "  audited {} by {} {}: {} (--landblocks {}), {} ({} decoded, {} failed)\n"
      "  portal {}: {} bytes, {} files\n"
      "  cell {}: {} bytes, {} files\n",
      which, shown(path), shown(r.finished_at), shown(r.tool), shown(r.version),
      count_of(count(r.landblocks), "landblock"), shown(r.landblocks_option), count_of(count(r.surfaces), "surface"),
      r.decoded, r.failed, shown(r.portal_dat), r.portal_bytes, r.portal_files, shown(r.cell_dat), r.cell_bytes,
      r.cell_files);
}

// "Stone", or "failed at texture" for a surface that did not decode.
std::string state(const SurfaceRow& s) {
  // Dereferences category directly, so a row that reports decoded() must carry a category.
  if (s.decoded()) return shown(*s.category);
  return fmt::format("failed at {}", shown(s.failed_step.value_or("?")));
}

// Formats at most the first three ids with the runtime `format`, then a total when there are more.
// For example, five ids give "0x00000001, 0x00000002, 0x00000003, ... 5 in all".
std::string short_ids(const std::vector<std::uint32_t>& ids, const char* format) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < 3; ++i) {
    if (i != 0) out += ", ";
    out += fmt::format(fmt::runtime(format), ids[i]);
  }
  if (ids.size() > 3) out += fmt::format(", ... {} in all", ids.size());
  return out;
}

// One line of a surface entry under `kind`.
std::string surface_line(SurfaceChange kind, const SurfaceDiff& d, const WorldDb& old_db,
                         const WorldDb& new_db) {
  // A side is null when the surface is absent from that run. Added reads only `n`, Removed reads
  // only `o`, and every other kind reads both, so a kind must agree with which sides exist.
  const SurfaceRow* o = d.old_index ? &old_db.surfaces[*d.old_index] : nullptr;
  const SurfaceRow* n = d.new_index ? &new_db.surfaces[*d.new_index] : nullptr;
  const std::string did = fmt::format("0x{:08X}", d.id);
  switch (kind) {
    case SurfaceChange::Added:
      return fmt::format("{}  {}, used by {}", did, state(*n), count_of(n->landblocks, "landblock"));
    case SurfaceChange::Removed:
      return fmt::format("{}  {}, was used by {}", did, state(*o), count_of(o->landblocks, "landblock"));
    case SurfaceChange::Pixels:
      // Missing sizes print as 0. Fingerprints are cut to their first 8 characters, and a missing
      // one prints empty.
      return fmt::format("{}  {}: {} x {} -> {} x {} pixels, fingerprint {} -> {}", did,
                         *n->category, o->width.value_or(0), o->height.value_or(0),
                         n->width.value_or(0), n->height.value_or(0),
                         shown(o->fingerprint.value_or("").substr(0, 8)), shown(n->fingerprint.value_or("").substr(0, 8)));
    case SurfaceChange::SurfaceType:
      return fmt::format("{}  surface type 0x{:08X} -> 0x{:08X}", did, *o->surface_type, *n->surface_type);
    case SurfaceChange::Category:
      return fmt::format("{}  {} -> {}", did, shown(*o->category), shown(*n->category));
    case SurfaceChange::Failed:
      return fmt::format("{}  {} -> failed at {}: {}", did, shown(*o->category), shown(n->failed_step.value_or("?")),
                         shown(n->failure.value_or("")));
    case SurfaceChange::Fixed:
      return fmt::format("{}  failed at {} -> {}", did, shown(o->failed_step.value_or("?")), shown(*n->category));
    case SurfaceChange::Reason:
      return fmt::format("{}  now failed at {}: {}", did, shown(n->failed_step.value_or("?")), shown(n->failure.value_or("")));
    case SurfaceChange::Usage:
      return fmt::format("{}  used by {} -> {} landblocks", did, o->landblocks, n->landblocks);
    // Shows each side's correction state. The stale note comes only from the new database's
    // correction entry for this id.
    case SurfaceChange::Correction: {
      const auto side = [](const SurfaceRow& s) {
        return s.corrected ? fmt::format("corrected to {}", shown(s.category.value_or("?"))) : std::string("not corrected");
      };
      std::string line = fmt::format("{}  {} -> {}", did, side(*o), side(*n));
      const worlddb::CorrectionRow* c = worlddb::find_correction(new_db, d.id);
      if (c != nullptr && c->state == "stale")
        line += fmt::format(" (its correction to {} is stale: {})", shown(c->category), shown(c->why.value_or("")));
      return line;
    }
  }
  // Reached only for a kind value outside the enum's cases: the bare id is printed.
  return did;
}

std::string landblock_line(LandblockChange kind, const LandblockDiff& d, const WorldDb& old_db,
                           const WorldDb& new_db) {
  // The key is printed as at least four upper-case hex digits.
  const std::string hex = fmt::format("0x{:04X}", d.key);
  switch (kind) {
    case LandblockChange::Added:
      return fmt::format("{}  {}, {}", hex, count_of(new_db.landblocks[*d.new_index].surfaces, "surface"),
                         count_of(d.new_problems.size(), "unreadable record"));
    case LandblockChange::Removed:
      return fmt::format("{}  had {}, {}", hex, count_of(old_db.landblocks[*d.old_index].surfaces, "surface"),
                         count_of(d.gone_problems.size(), "unreadable record"));
    case LandblockChange::Surfaces: {
      // Only the gained count carries a noun, e.g. "0x1234  2 surfaces gained, 1 lost (gained
      // 0x..., 0x...) (lost 0x...)".
      std::string line = fmt::format("{}  {} gained, {} lost", hex, count_of(d.gained.size(), "surface"), d.lost.size());
      if (!d.gained.empty()) line += " (gained " + short_ids(d.gained, "0x{:08X}") + ")";
      if (!d.lost.empty()) line += " (lost " + short_ids(d.lost, "0x{:08X}") + ")";
      return line;
    }
    case LandblockChange::Problems: {
      std::string line = fmt::format("{}  {} new, {} gone", hex,
                                     count_of(d.new_problems.size(), "unreadable record"), d.gone_problems.size());
      if (!d.new_problems.empty()) line += " (new " + short_ids(d.new_problems, "0x{:08X}") + ")";
      // With both lists empty, the same records are unreadable in both runs, so a Problems entry
      // can only mean their reasons differ.
      if (d.new_problems.empty() && d.gone_problems.empty()) line += " (reasons changed)";
      return line;
    }
  }
  return hex;
}

// The pointer prefers the JSON file, then the report directory, and otherwise tells the user which
// options would list everything.
std::string rest_line(std::uint64_t more, const SummaryPlaces& places) {
  std::string where;
  if (places.json) {
    where = "every entry is in " + *places.json;
  } else if (places.report) {
    where = "every entry is in the report " + *places.report;
  } else {
    where = "--json FILE or --report DIR lists every entry";
  }
  return fmt::format("  ... and {} more: {}\n", more, where);
}

}  // namespace

// The order of sections here is the order printed. The note comes first, so a reader sees that
// added or removed entries may come only from different --landblocks options before reading them.
std::string summary_text(const WorldDb& old_db, const WorldDb& new_db, const WorldDiff& diff,
                         const SummaryPlaces& places) {
  std::string out;
  if (diff.landblock_options_differ) {
    out += fmt::format(
        "note: the two runs audited different landblocks (OLD --landblocks {}, NEW --landblocks "
        "{}): landblocks outside both show as added or removed, and surfaces they bring in as "
        "added, removed or usage\n",
        shown(old_db.run.landblocks_option), shown(new_db.run.landblocks_option));
  }
  out += run_lines("Old", places.old_db, old_db);
  out += run_lines("New", places.new_db, new_db);

  // The sum over every kind decides "No change.". Counting changed surfaces and landblocks instead
  // would give the same answer only while every entry has at least one kind.
  std::uint64_t total = 0;
  for (auto c : diff.surface_counts) total += c;
  for (auto c : diff.landblock_counts) total += c;
  out += fmt::format("Changes: {} and {} changed\n", count_of(diff.surfaces.size(), "surface"),
                     count_of(diff.landblocks.size(), "landblock"));
  // Each row is the kind name left-aligned in 20 columns and its count right-aligned in 8.
  for (std::size_t k = 0; k < kSurfaceChangeKinds; ++k) {
    out += fmt::format("  {:<20} {:>8}\n",
                       fmt::format("surface.{}", change_name(static_cast<SurfaceChange>(k))),
                       diff.surface_counts[k]);
  }
  for (std::size_t k = 0; k < kLandblockChangeKinds; ++k) {
    out += fmt::format("  {:<20} {:>8}\n",
                       fmt::format("landblock.{}", change_name(static_cast<LandblockChange>(k))),
                       diff.landblock_counts[k]);
  }
  if (total == 0) {
    out += "No change.\n";
    return out;
  }

  for (std::size_t k = 0; k < kSurfaceChangeKinds; ++k) {
    if (diff.surface_counts[k] == 0) continue;
    const auto kind = static_cast<SurfaceChange>(k);
    out += fmt::format("surface.{} ({}):\n", change_name(kind), diff.surface_counts[k]);
    // This local counter hides the helper shown() inside this loop, so text escaping cannot be
    // called here by that name.
    std::size_t shown = 0;
    for (const SurfaceDiff& d : diff.surfaces) {
      if (shown == kEntriesShown) break;
      // An entry may have several kinds; it is listed under each one it has, scanning
      // diff.surfaces in order until kEntriesShown are printed.
      if (std::find(d.changes.begin(), d.changes.end(), kind) == d.changes.end()) continue;
      out += "  " + surface_line(kind, d, old_db, new_db) + "\n";
      ++shown;
    }
    // For example, a count of 14 with 10 listed adds "... and 4 more".
    if (diff.surface_counts[k] > shown) out += rest_line(diff.surface_counts[k] - shown, places);
  }
  for (std::size_t k = 0; k < kLandblockChangeKinds; ++k) {
    if (diff.landblock_counts[k] == 0) continue;
    const auto kind = static_cast<LandblockChange>(k);
    out += fmt::format("landblock.{} ({}):\n", change_name(kind), diff.landblock_counts[k]);
    std::size_t shown = 0;
    for (const LandblockDiff& d : diff.landblocks) {
      if (shown == kEntriesShown) break;
      if (std::find(d.changes.begin(), d.changes.end(), kind) == d.changes.end()) continue;
      out += "  " + landblock_line(kind, d, old_db, new_db) + "\n";
      ++shown;
    }
    // The landblock rest line follows the same rule as the surface one.
    if (diff.landblock_counts[k] > shown) out += rest_line(diff.landblock_counts[k] - shown, places);
  }
  return out;
}

}  // namespace diff
