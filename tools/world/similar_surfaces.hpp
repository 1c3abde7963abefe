#pragma once
// The nearest neighbours of every point of a set, by Euclidean distance, exact (FAISS's flat
// index, which compares every pair). Points are numbered by their position; the result does
// not depend on the thread count: distances are computed again in double precision and ties
// are broken by the smaller position.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace world {

// `values.size() / dims` points of `dims` coordinates each, one after the other.
struct Points {
  std::span<const float> values;
  std::size_t dims = 1;
  std::size_t count() const { return values.size() / dims; }
  const float* row(std::size_t i) const { return values.data() + i * dims; }
};

struct Neighbour {
  std::uint32_t index = 0;  // a position in the set
  double distance = 0;      // Euclidean
};

// For each point, its `k` nearest other points (fewer when the set is smaller), nearest
// first. Runs in parallel on the calling thread's task arena.
std::vector<std::vector<Neighbour>> nearest_neighbours(const Points& points, std::size_t k);

// For each of `queries`, its `k` nearest points of `points` (a point equal to the query is a
// neighbour at distance 0), nearest first.
std::vector<std::vector<Neighbour>> nearest_among(const Points& points, const Points& queries, std::size_t k);

// The Euclidean distance of two points of `dims` coordinates, in double precision.
double distance(const float* a, const float* b, std::size_t dims);

}  // namespace world
