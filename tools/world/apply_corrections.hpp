#pragma once
// A review's corrections applied to a world audit: each entry is applied to its surface (the
// final category becomes the person's), or kept aside with the reason it was not.

#include <string>
#include <string_view>
#include <vector>

#include "world/corrections.hpp"

namespace world {

struct WorldAudit;

enum class CorrectionState : std::uint8_t {
  Applied,  // the surface's category is now the corrected one
  Stale,    // the surface no longer looks or is typed as the person saw it: not applied
  Unused,   // the surface is not in this run
  Same,     // the correction equals the rules' answer: nothing to apply
};

// "applied", "stale", "unused", "same".
std::string_view correction_state_name(CorrectionState state);

struct CorrectionOutcome {
  Correction correction;
  CorrectionState state = CorrectionState::Unused;
  std::string why;  // for a stale one: what differs, e.g. "the fingerprint differs"
};

// Applies `corrections` to `audit`'s surfaces (setting their corrected category and note) and
// returns each entry's outcome, ascending by surface id.
std::vector<CorrectionOutcome> apply_corrections(WorldAudit& audit,
                                                 const std::vector<Correction>& corrections);

// One warning line per state other than applied that some entry is in, naming the first few
// ids and pointing to the database's correction table.
std::vector<std::string> correction_warnings(const std::vector<CorrectionOutcome>& outcomes);

}  // namespace world
