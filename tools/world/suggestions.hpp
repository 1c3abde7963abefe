#pragma once
// Categories proposed from a person's corrections: each surface not reviewed takes the vote of
// the reviewed surfaces nearest to it, each weighed by its nearness, where nearness counts the
// appearance and the rule that answered (the rules err in systematic ways: surfaces one rule
// took alike and a person corrected alike teach the others of that rule). The neighbour search
// is FAISS's (similar_surfaces.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world/appearance.hpp"
#include "world/similar_surfaces.hpp"

namespace world {

// How many reviewed surfaces vote, at most; how many are named as having taught a proposal.
inline constexpr std::size_t kVoters = 7;
inline constexpr std::size_t kTeachersNamed = 5;

// What the model sees of a surface: its appearance, then the rule that answered (1 to 12) as
// twelve indicators scaled by kRuleWeight.
inline constexpr std::size_t kModelDims = kAppearanceDims + 12;
inline constexpr float kRuleWeight = 0.5f;
std::array<float, kModelDims> model_input(const Appearance& appearance, std::uint8_t rule);

struct Proposal {
  std::string category;
  // 0 to 1: the nearness of its voters against that of all voters and of far ones voting for
  // nothing (suggestions.cpp); far voters, however unanimous, make it low.
  double confidence = 0;
  std::vector<std::uint32_t> teachers;  // positions in the examples, nearest first
};

// For each of `queries`, the category the examples (with their person's `labels`) vote for;
// no proposals without examples. Inputs are model_input rows.
std::vector<Proposal> propose_categories(const Points& examples, std::span<const std::string> labels,
                                         const Points& queries);

}  // namespace world
