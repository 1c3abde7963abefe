#include "world/similar_surfaces.hpp"

#include <faiss/IndexFlat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "run/parallel.hpp"

namespace world {

namespace {

// Beyond the k asked for, the flat index is asked for this many more distinct descriptors, so
// that the order computed again in double precision is not cut short by single-precision
// rounding at the k-th place.
constexpr std::size_t kSpare = 8;

// The points with the same descriptor (the same bytes) gathered: a world holds many surfaces
// of one texture, and the index then holds each descriptor once.
struct Groups {
  std::size_t dims = 0;
  std::vector<float> unique;                        // one per group, `dims` values each
  std::vector<std::vector<std::uint32_t>> members;  // ascending positions, at most `cap` kept
  std::vector<std::uint32_t> group_of;           // position → group
};

Groups group_points(const Points& points, std::size_t cap) {
  const std::size_t count = points.count();
  const std::size_t size = points.dims * sizeof(float);
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  const auto bytes = [&](std::uint32_t i) { return static_cast<const void*>(points.row(i)); };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = std::memcmp(bytes(a), bytes(b), size);
    return c != 0 ? c < 0 : a < b;
  });
  Groups g;
  g.dims = points.dims;
  g.group_of.resize(count);
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::uint32_t i = order[at];
    if (at == 0 || std::memcmp(bytes(order[at - 1]), bytes(i), size) != 0) {
      g.unique.insert(g.unique.end(), points.row(i), points.row(i) + points.dims);
      g.members.emplace_back();
    }
    if (g.members.back().size() < cap) g.members.back().push_back(i);
    g.group_of[i] = static_cast<std::uint32_t>(g.members.size() - 1);
  }
  return g;
}

// The neighbours of each of `count` queries (one after the other) among the groups' members,
// nearest first, at most k each. A batch is one call: the index compares it with every
// descriptor through one matrix product.
std::vector<std::vector<Neighbour>> search_batch(const faiss::IndexFlatL2& index, const Groups& groups,
                                                 const float* queries, std::size_t count, std::size_t k) {
  const std::size_t ask = std::min(groups.members.size(), k + kSpare);
  std::vector<float> distances(ask * count);
  std::vector<faiss::Index::idx_t> labels(ask * count);
  index.search(static_cast<faiss::Index::idx_t>(count), queries, static_cast<faiss::Index::idx_t>(ask),
               distances.data(), labels.data());
  std::vector<std::vector<Neighbour>> out(count);
  for (std::size_t q = 0; q < count; ++q) {
    const float* query = queries + q * groups.dims;
    std::vector<Neighbour>& found = out[q];
    for (std::size_t j = 0; j < ask; ++j) {
      const auto label = labels[q * ask + j];
      if (label < 0) continue;
      const auto group = static_cast<std::size_t>(label);
      const double d = distance(query, &groups.unique[group * groups.dims], groups.dims);
      for (const std::uint32_t m : groups.members[group]) found.push_back({m, d});
    }
    std::sort(found.begin(), found.end(), [](const Neighbour& a, const Neighbour& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
    });
    if (found.size() > k) found.resize(k);
  }
  return out;
}

// search_batch over every query, in batches run in parallel.
std::vector<std::vector<Neighbour>> search_all(const faiss::IndexFlatL2& index, const Groups& groups,
                                               const float* queries, std::size_t count, std::size_t k) {
  constexpr std::size_t kBatch = 128;
  std::vector<std::vector<Neighbour>> out(count);
  tools::parallel_for_each_index((count + kBatch - 1) / kBatch, 1, [&](std::size_t b) {
    const std::size_t begin = b * kBatch, size = std::min(kBatch, count - begin);
    auto found = search_batch(index, groups, queries + begin * groups.dims, size, k);
    std::move(found.begin(), found.end(), out.begin() + static_cast<std::ptrdiff_t>(begin));
  });
  return out;
}

faiss::IndexFlatL2 index_of(const Groups& groups) {
  faiss::IndexFlatL2 index(static_cast<faiss::Index::idx_t>(groups.dims));
  if (!groups.members.empty())
    index.add(static_cast<faiss::Index::idx_t>(groups.members.size()), groups.unique.data());
  return index;
}

}  // namespace

double distance(const float* a, const float* b, std::size_t dims) {
  double sum = 0;
  for (std::size_t i = 0; i < dims; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return std::sqrt(sum);
}

std::vector<std::vector<Neighbour>> nearest_neighbours(const Points& points, std::size_t k) {
  std::vector<std::vector<Neighbour>> out(points.count());
  if (out.empty() || k == 0) return out;
  // k + 1 members of a group are enough: a point's own group gives at most k others.
  const Groups groups = group_points(points, k + 1);
  const faiss::IndexFlatL2 index = index_of(groups);
  // Searched once per distinct descriptor, for one more than k (the point itself is among
  // them), then each point leaves itself out.
  const auto of_group = search_all(index, groups, groups.unique.data(), groups.members.size(), k + 1);
  tools::parallel_for_each_index(out.size(), 256, [&](std::size_t i) {
    for (const Neighbour& n : of_group[groups.group_of[i]]) {
      if (n.index == i) continue;
      if (out[i].size() == k) break;
      out[i].push_back(n);
    }
  });
  return out;
}

std::vector<std::vector<Neighbour>> nearest_among(const Points& points, const Points& queries, std::size_t k) {
  if (points.count() == 0 || k == 0) return std::vector<std::vector<Neighbour>>(queries.count());
  const Groups groups = group_points(points, k);
  const faiss::IndexFlatL2 index = index_of(groups);
  return search_all(index, groups, queries.values.data(), queries.count(), k);
}

}  // namespace world
