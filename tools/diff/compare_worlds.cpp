/*
 * Compares two world databases record by record. Surfaces and landblocks, each held in ascending
 * id or key order, are walked side by side in one merge pass. A record on one side only is added
 * or removed, and a record on both sides is checked field by field. Only records with at least one
 * change enter the WorldDiff, and every change kind is tallied in the diff's per-kind counters. An
 * optional stop flag ends the walk early and returns the diff built up to that point.
 */
#include <algorithm>
#include <iterator>

#include "diff/world_diff.hpp"

namespace diff {

namespace {

using worlddb::LandblockRow;
using worlddb::SurfaceRow;

// The counter array is indexed by the kind's value, so each kind listed in a diff adds one to its
// own slot.
void count(WorldDiff& d, const SurfaceDiff& s) {
  for (const SurfaceChange k : s.changes) ++d.surface_counts[static_cast<std::size_t>(k)];
}
void count(WorldDiff& d, const LandblockDiff& l) {
  for (const LandblockChange k : l.changes) ++d.landblock_counts[static_cast<std::size_t>(k)];
}

// A review's correction of a surface in both runs differs: applied in one only, applied in
// both with another category or note, or gone stale.
bool correction_changed(const SurfaceRow& o, const SurfaceRow& n, const worlddb::CorrectionRow* oc,
                        const worlddb::CorrectionRow* nc) {
  // Category and note count here only when both runs applied the correction.
  if (o.corrected != n.corrected) return true;
  if (o.corrected && (o.category != n.category || o.note != n.note)) return true;
  // A run with no correction row passes null, which counts as not stale.
  const bool old_stale = oc && oc->state == "stale";
  const bool new_stale = nc && nc->state == "stale";
  // Staleness counts only when it appears: a correction that is stale in the old run and not in
  // the new one is no change by itself.
  return new_stale && !old_stale;
}

// The kinds of change between two rows of the same surface, in kind order.
std::vector<SurfaceChange> surface_changes(const SurfaceRow& o, const SurfaceRow& n,
                                           const worlddb::CorrectionRow* oc,
                                           const worlddb::CorrectionRow* nc) {
  std::vector<SurfaceChange> out;
  // Pixels and Category compare only surfaces decoded in both runs, while Failed, Fixed and Reason
  // cover the other three combinations. A surface that failed in both runs gets Reason only when
  // its step or message differs.
  const bool both_decoded = o.decoded() && n.decoded();
  if (both_decoded && o.fingerprint != n.fingerprint) out.push_back(SurfaceChange::Pixels);
  if (o.surface_type && n.surface_type && *o.surface_type != *n.surface_type)
    out.push_back(SurfaceChange::SurfaceType);
  if (both_decoded && o.category != n.category) out.push_back(SurfaceChange::Category);
  if (o.decoded() && !n.decoded()) out.push_back(SurfaceChange::Failed);
  if (!o.decoded() && n.decoded()) out.push_back(SurfaceChange::Fixed);
  if (!o.decoded() && !n.decoded() && (o.failed_step != n.failed_step || o.failure != n.failure))
    out.push_back(SurfaceChange::Reason);
  if (o.landblock_keys != n.landblock_keys) out.push_back(SurfaceChange::Usage);
  if (correction_changed(o, n, oc, nc)) out.push_back(SurfaceChange::Correction);
  return out;
}

// a - b of two ascending lists.
template <class T>
std::vector<T> minus(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Lists a landblock's problem records in their stored order; the set differences below rely on
// that order being ascending.
std::vector<std::uint32_t> problem_records(const LandblockRow& l) {
  std::vector<std::uint32_t> out;
  out.reserve(l.problems.size());
  for (const auto& p : l.problems) out.push_back(p.record);
  return out;
}

LandblockDiff landblock_changes(const LandblockRow& o, const LandblockRow& n) {
  LandblockDiff d;
  d.key = o.key;
  if (o.surface_ids != n.surface_ids) {
    d.changes.push_back(LandblockChange::Surfaces);
    d.gained = minus(n.surface_ids, o.surface_ids);
    d.lost = minus(o.surface_ids, n.surface_ids);
  }
  const auto old_records = problem_records(o), new_records = problem_records(n);
  // When the same records have problems on both sides, the lists have equal length and the loop
  // compares reasons pair by pair. A changed reason alone marks Problems while new_problems and
  // gone_problems stay empty.
  bool problems_differ = old_records != new_records;
  if (!problems_differ) {
    for (std::size_t i = 0; i < o.problems.size(); ++i)
      problems_differ = problems_differ || o.problems[i].reason != n.problems[i].reason;
  }
  if (problems_differ) {
    d.changes.push_back(LandblockChange::Problems);
    d.new_problems = minus(new_records, old_records);
    d.gone_problems = minus(old_records, new_records);
  }
  return d;
}

}  // namespace

WorldDiff compare_worlds(const worlddb::WorldDb& old_db, const worlddb::WorldDb& new_db,
                         const std::atomic<bool>* stop) {
  std::size_t steps = 0;
  // The counter advances on every call, but the flag is read only on each 4096th one, so most
  // iterations skip the atomic load.
  const auto stopped = [&] { return stop != nullptr && (++steps & 4095) == 0 && stop->load(std::memory_order_relaxed); };
  WorldDiff d;
  d.landblock_options_differ = old_db.run.landblocks_option != new_db.run.landblocks_option;

  // Both lists are ascending: one merge walk each.
  const auto& os = old_db.surfaces;
  const auto& ns = new_db.surfaces;
  for (std::size_t i = 0, j = 0; i < os.size() || j < ns.size();) {
    if (stopped()) return d;
    SurfaceDiff s;
    // Once one list is exhausted, each remaining record of the other is taken alone. Otherwise the
    // smaller id is taken alone, and equal ids are compared.
    if (j == ns.size() || (i < os.size() && os[i].id < ns[j].id)) {
      s = SurfaceDiff{os[i].id, {SurfaceChange::Removed}, i, std::nullopt};
      ++i;
    } else if (i == os.size() || ns[j].id < os[i].id) {
      s = SurfaceDiff{ns[j].id, {SurfaceChange::Added}, std::nullopt, j};
      ++j;
    } else {
      s = SurfaceDiff{os[i].id,
                      surface_changes(os[i], ns[j], worlddb::find_correction(old_db, os[i].id),
                                      worlddb::find_correction(new_db, ns[j].id)),
                      i, j};
      ++i, ++j;
    }
    // A surface present in both runs with no differing field gets no entry and no count.
    if (s.changes.empty()) continue;
    count(d, s);
    d.surfaces.push_back(std::move(s));
  }

  // A landblock that holds nothing (a listed key over empty ground, which runs of earlier
  // versions recorded) on the one side that has it is no landblock added or removed.
  const auto holds_nothing = [](const LandblockRow& l) {
    return !l.has_info && l.cell_files == 0 && l.cells == 0 && l.surface_ids.empty() && l.problems.empty();
  };
  const auto& ol = old_db.landblocks;
  const auto& nl = new_db.landblocks;
  for (std::size_t i = 0, j = 0; i < ol.size() || j < nl.size();) {
    if (stopped()) return d;
    LandblockDiff l;
    if (j == nl.size() || (i < ol.size() && ol[i].key < nl[j].key)) {
      // A one-sided landblock with no info, cells, surfaces or problems is skipped, even though
      // its key exists in only one run.
      if (holds_nothing(ol[i])) {
        ++i;
        continue;
      }
      // A removed landblock lists all its old surfaces as lost and all its problem records as
      // gone; an added one mirrors this with gained surfaces and new problems.
      l.key = ol[i].key;
      l.changes = {LandblockChange::Removed};
      l.lost = ol[i].surface_ids;
      l.gone_problems = problem_records(ol[i]);
      l.old_index = i++;
    } else if (i == ol.size() || nl[j].key < ol[i].key) {
      if (holds_nothing(nl[j])) {
        ++j;
        continue;
      }
      l.key = nl[j].key;
      l.changes = {LandblockChange::Added};
      l.gained = nl[j].surface_ids;
      l.new_problems = problem_records(nl[j]);
      l.new_index = j++;
    } else {
      // landblock_changes leaves the indices unset, so they are filled in here.
      l = landblock_changes(ol[i], nl[j]);
      l.old_index = i++;
      l.new_index = j++;
    }
    if (l.changes.empty()) continue;
    count(d, l);
    d.landblocks.push_back(std::move(l));
  }
  return d;
}

}  // namespace diff
