#include "archive_checks.hpp"

#include <fmt/format.h>

namespace world {

namespace {

bool holds_surfaces(const dat::DatDatabase& archive) {
  for (const auto& [id, entry] : archive.files)
    if ((id >> 24) == 0x08) return true;
  return false;
}

bool holds_landblock_records(const dat::DatDatabase& archive) {
  for (const auto& [id, entry] : archive.files)
    if ((id & 0xFFFF) == 0xFFFE) return true;
  return false;
}

}  // namespace

std::vector<std::string> archive_warnings(const dat::DatDatabase& portal,
                                          const std::filesystem::path& portal_path,
                                          const dat::DatDatabase& cell,
                                          const std::filesystem::path& cell_path,
                                          const CellIndex& index) {
  std::vector<std::string> out;
  const bool portal_ok = holds_surfaces(portal);
  const bool cell_ok = index.any_info_file();
  if (!portal_ok) {
    std::string why = fmt::format(
        "warning: the portal archive {} holds no surface records (ids 0x08000000 to 0x08FFFFFF), "
        "so no surface can be audited",
        dat::display_path(portal_path));
    if (holds_landblock_records(portal)) why += "; it holds landblock records, as a cell archive does";
    out.push_back(std::move(why));
  }
  if (!cell_ok) {
    std::string why = fmt::format(
        "warning: the cell archive {} holds no landblock records (ids 0xXXXXFFFE), so no "
        "object or building can be found",
        dat::display_path(cell_path));
    if (holds_surfaces(cell)) why += "; it holds surface records, as a portal archive does";
    out.push_back(std::move(why));
  }
  if (!portal_ok && !cell_ok && holds_landblock_records(portal) && holds_surfaces(cell)) {
    out.push_back("warning: --portal-dat and --cell-dat look given the wrong way round");
  }
  return out;
}

}  // namespace world
