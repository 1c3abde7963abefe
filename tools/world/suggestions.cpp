#include "suggestions.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace world {

namespace {
// Keeps the weight of an identical example finite; about a tenth of the distance between two
// surfaces of one material.
constexpr double kNearness = 0.05;

// How much a voter at distance d vouches for its answer: exp(-(d / kReach)^2). Measured on a
// labelled world of real textures, a reviewed surface within 0.1 of another shared its material
// 93 % of the time, within 0.1 to 0.2 55 %, and beyond 0.3 hardly more than any surface (about
// 30 %): the nearness that votes (1 / (d + kNearness)) picks the likeliest answer, but only near
// voters make it sure.
constexpr double kReach = 0.3;
// What nobody vouches for, as the weight of one voter at distance 0: with no voter near, the
// confidence is near 0 however unanimous the far ones are; with seven near ones agreeing, about
// 0.85.
constexpr double kUnvouched = 1.0;
}  // namespace

std::array<float, kModelDims> model_input(const Appearance& appearance, std::uint8_t rule) {
  std::array<float, kModelDims> out{};
  std::copy(appearance.begin(), appearance.end(), out.begin());
  if (rule >= 1 && rule <= 12) out[kAppearanceDims + rule - 1] = kRuleWeight;
  return out;
}

std::vector<Proposal> propose_categories(const Points& examples, std::span<const std::string> labels,
                                         const Points& queries) {
  std::vector<Proposal> out(queries.count());
  if (examples.count() == 0) return out;
  const auto voters = nearest_among(examples, queries, kVoters);
  for (std::size_t q = 0; q < out.size(); ++q) {
    // Weights summed per category in the voters' order (nearest first), so the sums are the
    // same on every run.
    std::map<std::string_view, double> votes;
    for (const Neighbour& n : voters[q]) votes[labels[n.index]] += 1.0 / (n.distance + kNearness);
    if (votes.empty()) continue;
    // The largest share; on a tie, the category of the nearest voter among the tied.
    std::string_view best;
    double best_votes = -1;
    for (const Neighbour& n : voters[q]) {
      const double v = votes[labels[n.index]];
      if (v > best_votes) {
        best = labels[n.index];
        best_votes = v;
      }
    }
    Proposal& p = out[q];
    p.category = std::string(best);
    double vouched = 0, vouched_for_best = 0;
    for (const Neighbour& n : voters[q]) {
      const double reach = n.distance / kReach;
      const double w = std::exp(-reach * reach);
      vouched += w;
      if (labels[n.index] == best) vouched_for_best += w;
    }
    p.confidence = vouched_for_best / (vouched + kUnvouched);
    for (const Neighbour& n : voters[q])
      if (labels[n.index] == best && p.teachers.size() < kTeachersNamed) p.teachers.push_back(n.index);
  }
  return out;
}

}  // namespace world
