#pragma once
// The cell archive grouped by landblock, built in one pass over its file map, so that each
// landblock's discovery finds its interior cells without walking the whole map again.

#include <cstdint>
#include <span>
#include <vector>

#include "dat/database.hpp"

namespace world {

class CellIndex {
 public:
  explicit CellIndex(const dat::DatDatabase& cell);

  // The landblock's interior cell ids (numbers 0x0001 to 0xFFFD), in the file map's order.
  std::span<const std::uint32_t> cells(std::uint16_t key) const;
  // Discovery would read something of this landblock.
  bool holds(std::uint16_t key) const { return has_info_[key] || !cells(key).empty(); }
  // Every key the archive holds something for that discovery would read, ascending.
  std::vector<std::uint16_t> keys() const;

 private:
  std::vector<std::uint32_t> start_;  // 65537 offsets into ids_
  std::vector<std::uint32_t> ids_;
  std::vector<bool> has_info_;
};

}  // namespace world
