/*
 * Matches each correction of a review to the audit's surface with the same id and decides its
 * state; only an applied one changes the audit, writing its category and note into the surface.
 * correction_warnings reads nothing but the returned outcomes, so it runs after apply_corrections
 * and groups the entries not applied into one warning line per state.
 */
#include "world/apply_corrections.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "world/world_audit.hpp"

namespace world {

namespace {
// At most this many ids are spelt out per warning line: with 7 stale entries the line names the
// first five and ends "and 2 more".
constexpr std::size_t kIdsNamed = 5;
}

std::string_view correction_state_name(CorrectionState state) {
  switch (state) {
    case CorrectionState::Applied: return "applied";
    case CorrectionState::Stale: return "stale";
    case CorrectionState::Unused: return "unused";
    case CorrectionState::Same: return "same";
  }
  // Reached only for a value outside the four enumerators.
  return "unused";
}

std::vector<CorrectionOutcome> apply_corrections(WorldAudit& audit,
                                                 const std::vector<Correction>& corrections) {
  std::vector<CorrectionOutcome> out;
  out.reserve(corrections.size());
  for (const Correction& c : corrections) {
    CorrectionOutcome o{c, CorrectionState::Unused, {}};
    // The binary search needs audit.surfaces ascending by id; an id it does not find leaves the
    // entry Unused.
    const auto it = std::lower_bound(audit.surfaces.begin(), audit.surfaces.end(), c.id,
                                     [](const SurfaceOutcome& s, std::uint32_t id) { return s.id < id; });
    if (it != audit.surfaces.end() && it->id == c.id) {
      SurfaceOutcome& s = *it;
      // The checks go from the surface itself to what the person saw: a surface without a result
      // cannot be compared, then the picture's fingerprint, then the type, each only when the
      // entry pins it.
      if (!s.result) {
        o.state = CorrectionState::Stale;
        o.why = "the surface no longer decodes";
      } else if (c.fingerprint && *c.fingerprint != s.fingerprint) {
        o.state = CorrectionState::Stale;
        o.why = "the fingerprint differs: its picture changed";
      } else if (c.surface_type && *c.surface_type != s.result->surface_type) {
        o.state = CorrectionState::Stale;
        o.why = fmt::format("the surface type is now 0x{:08X}, not 0x{:08X}", s.result->surface_type,
                            *c.surface_type);
      } else if (c.category == s.result->category) {
        o.state = CorrectionState::Same;
      } else {
        o.state = CorrectionState::Applied;
        s.corrected_category = c.category;
        s.note = c.note;
      }
    }
    out.push_back(std::move(o));
  }
  // Outcomes are built in the entries' order and reordered by id here; parse_corrections refuses
  // the same did twice, so its entries leave no ties.
  std::sort(out.begin(), out.end(), [](const CorrectionOutcome& a, const CorrectionOutcome& b) {
    return a.correction.id < b.correction.id;
  });
  return out;
}

std::vector<std::string> correction_warnings(const std::vector<CorrectionOutcome>& outcomes) {
  struct Kind {
    CorrectionState state;
    const char* one;
    const char* many;
  };
  const Kind kinds[] = {
      {CorrectionState::Stale, "correction is stale (its surface's picture or type changed since the review) and was not applied",
       "corrections are stale (their surfaces' pictures or types changed since the review) and were not applied"},
      {CorrectionState::Unused, "correction names a surface this run did not meet",
       "corrections name surfaces this run did not meet"},
      {CorrectionState::Same, "correction is what the rules answer already",
       "corrections are what the rules answer already"},
  };
  std::vector<std::string> lines;
  for (const Kind& kind : kinds) {
    std::vector<std::uint32_t> ids;
    for (const auto& o : outcomes)
      if (o.state == kind.state) ids.push_back(o.correction.id);
    if (ids.empty()) continue;
    std::string named;
    for (std::size_t i = 0; i < ids.size() && i < kIdsNamed; ++i)
      named += fmt::format("{}0x{:08X}", i == 0 ? "" : ", ", ids[i]);
    if (ids.size() > kIdsNamed) named += fmt::format(" and {} more", ids.size() - kIdsNamed);
    lines.push_back(fmt::format(
        "warning: {} {}: {} (every entry and its state are in the database's correction table)",
        ids.size(), ids.size() == 1 ? kind.one : kind.many, named));
  }
  return lines;
}

}  // namespace world
