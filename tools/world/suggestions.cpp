#include "world/suggestions.hpp"

#include <algorithm>
#include <map>

namespace world {

namespace {
// Keeps the weight of an identical example finite; about a tenth of the distance between two
// surfaces of one material.
constexpr double kNearness = 0.05;

// The confidence is the winner's nearness against all the voters' and that of kVoters voters at
// distance kFar voting for nothing: far voters, however unanimous, leave it low (three at 0.8 give
// about 0.2; seven near ones agreeing, 0.8 and more). Measured on a labelled world of real
// textures, a reviewed surface within 0.1 of another shared its material 93 % of the time, within
// 0.1 to 0.2 55 %, and beyond 0.3 hardly more than any two surfaces (about 30 %). Ranked so, the
// more confident half of the proposals there was right a little less often than ranked by the
// winner's share alone (46 % against 49 %), the price of not trusting far voters.
constexpr double kFar = 0.5;
constexpr double kNothing = static_cast<double>(kVoters) / (kFar + kNearness);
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
    double total = 0;
    for (const Neighbour& n : voters[q]) {
      const double w = 1.0 / (n.distance + kNearness);
      votes[labels[n.index]] += w;
      total += w;
    }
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
    p.confidence = best_votes / (total + kNothing);
    for (const Neighbour& n : voters[q])
      if (labels[n.index] == best && p.teachers.size() < kTeachersNamed) p.teachers.push_back(n.index);
  }
  return out;
}

}  // namespace world
