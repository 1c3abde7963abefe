#include "archive_checks.hpp"

#include <fmt/format.h>

namespace world {

namespace {

// Which kinds of record an archive holds that tell a portal archive from a cell archive.
struct RecordKinds {
  bool surfaces = false;           // ids 0x08xxxxxx
  bool landblock_records = false;  // ids 0xXXXXFFFE
};

RecordKinds record_kinds(const dat::DatDatabase& archive) {
  RecordKinds kinds;
  for (const auto& [id, entry] : archive.files) {
    kinds.surfaces = kinds.surfaces || (id >> 24) == 0x08;
    kinds.landblock_records = kinds.landblock_records || (id & 0xFFFF) == 0xFFFE;
    if (kinds.surfaces && kinds.landblock_records) break;
  }
  return kinds;
}

}  // namespace

std::vector<std::string> archive_warnings(const dat::DatDatabase& portal,
                                          const std::filesystem::path& portal_path,
                                          const dat::DatDatabase& cell,
                                          const std::filesystem::path& cell_path) {
  std::vector<std::string> out;
  const RecordKinds in_portal = record_kinds(portal);
  const RecordKinds in_cell = record_kinds(cell);
  if (!in_portal.surfaces) {
    std::string why = fmt::format(
        "warning: the portal archive {} holds no surface records (ids 0x08000000 to 0x08FFFFFF), "
        "so no surface can be audited",
        dat::display_path(portal_path));
    if (in_portal.landblock_records) why += "; it holds landblock records, as a cell archive does";
    out.push_back(std::move(why));
  }
  if (!in_cell.landblock_records) {
    std::string why = fmt::format(
        "warning: the cell archive {} holds no landblock records (ids 0xXXXXFFFE), so no "
        "object or building can be found",
        dat::display_path(cell_path));
    if (in_cell.surfaces) why += "; it holds surface records, as a portal archive does";
    out.push_back(std::move(why));
  }
  if (!in_portal.surfaces && !in_cell.landblock_records && in_portal.landblock_records &&
      in_cell.surfaces) {
    out.push_back("warning: --portal-dat and --cell-dat look given the wrong way round");
  }
  return out;
}

}  // namespace world
