#include "similar_surfaces.hpp"

#include <faiss/IndexFlat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "parallel.hpp"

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

// The neighbours of `query` among the groups' members, nearest first, at most k.
std::vector<Neighbour> search_one(const faiss::IndexFlatL2& index, const Groups& groups, const float* query,
                                  std::size_t k) {
  const std::size_t ask = std::min(groups.members.size(), k + kSpare);
  std::vector<float> distances(ask);
  std::vector<faiss::Index::idx_t> labels(ask);
  // One query a call: the index then compares it in the calling thread, without a thread team
  // of its own; the parallelism is the caller's.
  index.search(1, query, static_cast<faiss::Index::idx_t>(ask), distances.data(), labels.data());
  std::vector<Neighbour> found;
  for (const auto label : labels) {
    if (label < 0) continue;
    const auto group = static_cast<std::size_t>(label);
    const double d = distance(query, &groups.unique[group * groups.dims], groups.dims);
    for (const std::uint32_t m : groups.members[group]) found.push_back({m, d});
  }
  std::sort(found.begin(), found.end(), [](const Neighbour& a, const Neighbour& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
  });
  if (found.size() > k) found.resize(k);
  return found;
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
  std::vector<std::vector<Neighbour>> of_group(groups.members.size());
  parallel_for_each_index(of_group.size(), 16, [&](std::size_t g) {
    of_group[g] = search_one(index, groups, &groups.unique[g * groups.dims], k + 1);
  });
  parallel_for_each_index(out.size(), 256, [&](std::size_t i) {
    for (const Neighbour& n : of_group[groups.group_of[i]]) {
      if (n.index == i) continue;
      if (out[i].size() == k) break;
      out[i].push_back(n);
    }
  });
  return out;
}

std::vector<std::vector<Neighbour>> nearest_among(const Points& points, const Points& queries, std::size_t k) {
  std::vector<std::vector<Neighbour>> out(queries.count());
  if (points.count() == 0 || k == 0) return out;
  const Groups groups = group_points(points, k);
  const faiss::IndexFlatL2 index = index_of(groups);
  parallel_for_each_index(out.size(), 16, [&](std::size_t i) {
    out[i] = search_one(index, groups, queries.row(i), k);
  });
  return out;
}

}  // namespace world
