/*
 * Computes review aids for the decoded surfaces. Their appearance vectors go to
 * `nearest_neighbours`. Each surface's doubt combines its rule margin, how many neighbours
 * disagree on category, and whether it was reviewed. Reviewed surfaces are the labelled examples
 * for `propose_categories`, which suggests categories for the others. This needs audit.surfaces
 * sorted by id and the corrections already applied.
 */
#include "world/review_aids.hpp"

#include <algorithm>

#include "world/doubt.hpp"
#include "run/parallel.hpp"
#include "world/similar_surfaces.hpp"
#include "world/suggestions.hpp"
#include "world/world_audit.hpp"

namespace world {

namespace {

// The surfaces a person corrected or confirmed, by index: the corrections applied and those
// that equal the rules' answer (both say what the person saw was right).
std::vector<bool> reviewed_surfaces(const WorldAudit& audit) {
  std::vector<bool> reviewed(audit.surfaces.size(), false);
  for (const CorrectionOutcome& o : audit.corrections) {
    if (o.state != CorrectionState::Applied && o.state != CorrectionState::Same) continue;
    // The binary search relies on audit.surfaces being ascending by id. A correction whose id is
    // absent, or whose surface failed to decode, marks nothing.
    const auto it = std::lower_bound(audit.surfaces.begin(), audit.surfaces.end(), o.correction.id,
                                     [](const SurfaceOutcome& s, std::uint32_t id) { return s.id < id; });
    if (it != audit.surfaces.end() && it->id == o.correction.id && it->result)
      reviewed[static_cast<std::size_t>(it - audit.surfaces.begin())] = true;
  }
  return reviewed;
}

std::string_view final_category(const SurfaceOutcome& s) {
  // Call only for decoded surfaces, since it dereferences `result`. A correction's category wins
  // over the rules' category.
  return s.corrected_category ? std::string_view(*s.corrected_category) : std::string_view(s.result->category);
}

}  // namespace

void add_review_aids(WorldAudit& audit) {
  // Positions in `values` and in the neighbour lists are positions in `decoded`, which maps them
  // back to audit.surfaces.
  std::vector<std::uint32_t> decoded;  // indexes of the decoded surfaces, ascending
  for (std::uint32_t i = 0; i < audit.surfaces.size(); ++i)
    if (audit.surfaces[i].result) decoded.push_back(i);
  // Row-major: row d holds the kAppearanceDims values of surface decoded[d].
  std::vector<float> values(decoded.size() * kAppearanceDims);
  for (std::size_t d = 0; d < decoded.size(); ++d)
    std::copy_n(audit.surfaces[decoded[d]].appearance.begin(), kAppearanceDims, values.begin() + d * kAppearanceDims);

  const auto similar = nearest_neighbours(Points{values, kAppearanceDims}, kSimilarSurfaces);
  const std::vector<bool> reviewed = reviewed_surfaces(audit);
  // Each task writes only its own surface and only reads the others' categories, which nothing
  // here changes, so tasks never conflict.
  tools::parallel_for_each_index(decoded.size(), 64, [&](std::size_t d) {
    SurfaceOutcome& s = audit.surfaces[decoded[d]];
    s.similar.clear();
    std::size_t disagreeing = 0;
    for (const Neighbour& n : similar[d]) {
      const SurfaceOutcome& other = audit.surfaces[decoded[n.index]];
      s.similar.push_back({decoded[n.index], n.distance});
      // For example, 4 of 12 neighbours with another final category give `disagreeing` 4 out of
      // 12.
      if (final_category(other) != final_category(s)) ++disagreeing;
    }
    const tools::SurfaceAudit& a = *s.result;
    dat::SurfaceStats stats;
    stats.mean_rgb = a.mean_rgb;
    stats.std_dev = a.std_dev;
    stats.luminance = a.luminance;
    stats.variance = a.variance;
    stats.dominant_hue = a.dominant_hue;
    stats.saturation = a.saturation;
    s.doubt = doubt_of(rule_margin(stats, s.rule), disagreeing, s.similar.size(), reviewed[decoded[d]]);
    // Cleared so that a surface which is now reviewed, or gets no proposal below, keeps no
    // suggestion from an earlier call.
    s.suggestion.reset();
  });

  // The model: the reviewed surfaces teach, every other decoded surface is proposed a category.
  std::vector<float> examples, queries;
  std::vector<std::string> labels;
  std::vector<std::uint32_t> example_of, query_of;  // indexes into audit.surfaces
  for (const std::uint32_t i : decoded) {
    const SurfaceOutcome& s = audit.surfaces[i];
    const auto input = model_input(s.appearance, s.rule);
    if (reviewed[i]) {
      examples.insert(examples.end(), input.begin(), input.end());
      labels.emplace_back(final_category(s));
      example_of.push_back(i);
    } else {
      queries.insert(queries.end(), input.begin(), input.end());
      query_of.push_back(i);
    }
  }
  // With no reviewed surface there is nothing to learn from; the suggestions already reset above
  // stay empty.
  if (example_of.empty()) return;
  const auto proposals = propose_categories(Points{examples, kModelDims}, labels, Points{queries, kModelDims});
  for (std::size_t q = 0; q < proposals.size(); ++q) {
    const Proposal& p = proposals[q];
    SurfaceOutcome& s = audit.surfaces[query_of[q]];
    // No proposal, or one that repeats the surface's current category, adds nothing.
    if (p.category.empty() || p.category == final_category(s)) continue;
    SurfaceSuggestion suggestion{p.category, p.confidence, {}};
    // `p.teachers` index the examples; `example_of` maps them back to surfaces, whose ids are
    // stored.
    for (const std::uint32_t t : p.teachers) suggestion.from.push_back(audit.surfaces[example_of[t]].id);
    s.suggestion = std::move(suggestion);
  }
}

}  // namespace world
