/*
 * Groups the cell archive's interior cell ids by landblock key with a counting sort, so cells(key)
 * is a slice of one array found through start_.
 */
#include "world/cell_index.hpp"

namespace world {

namespace {

bool is_cell_number(std::uint32_t id) {
  const std::uint32_t number = id & 0xFFFF;
  return number >= 0x0001 && number <= 0xFFFD;
}

}  // namespace

CellIndex::CellIndex(const dat::DatDatabase& cell)
    : start_(0x10001, 0), has_info_(0x10000, false) {
  // Counting sort by key: counts, offsets, then the ids in map order.
  for (const auto& [id, entry] : cell.files) {
    if (is_cell_number(id)) {
      // Each count goes one slot past its key, so the prefix sum below makes start_[k] key k's
      // first offset: two cells of key 0 and one of key 1 give 0, 2, 3.
      ++start_[(id >> 16) + 1];
    } else if ((id & 0xFFFF) == 0xFFFE) {
      has_info_[id >> 16] = true;
    }
  }
  for (std::size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
  ids_.resize(start_.back());
  std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
  for (const auto& [id, entry] : cell.files)
    if (is_cell_number(id)) ids_[next[id >> 16]++] = id;
}

std::span<const std::uint32_t> CellIndex::cells(std::uint16_t key) const {
  return std::span<const std::uint32_t>(ids_).subspan(start_[key], start_[key + 1] - start_[key]);
}

std::vector<std::uint16_t> CellIndex::keys() const {
  std::vector<std::uint16_t> out;
  for (std::uint32_t k = 0; k < 0x10000; ++k)
    if (holds(static_cast<std::uint16_t>(k))) out.push_back(static_cast<std::uint16_t>(k));
  return out;
}

}  // namespace world
