#include "world/archive_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "dat/cursor.hpp"
#include "dat/file_type/surface.hpp"
#include "dat/landblock.hpp"

namespace world {

namespace {

// At most this many records of a kind are read to confirm it: enough to step over a few
// damaged ones, few enough to cost nothing beside a whole world.
constexpr std::size_t kProbes = 16;

// The ids that could be each kind, as the file map says.
struct Candidates {
  std::vector<std::uint32_t> surfaces;           // ids 0x08xxxxxx
  std::vector<std::uint32_t> landblock_records;  // ids 0xXXXXFFFE
};

Candidates candidates(const dat::DatDatabase& archive) {
  Candidates c;
  for (const auto& [id, entry] : archive.files) {
    if ((id >> 24) == 0x08) c.surfaces.push_back(id);
    if ((id & 0xFFFF) == 0xFFFE) c.landblock_records.push_back(id);
  }
  return c;
}

// A record of the kind `Record` fills exactly its file: a surface is 20 or 24 bytes, so a
// cell or a landblock record whose id happens to begin with 0x08 does not pass for one.
template <class Record>
bool reads_whole_as(std::span<const std::uint8_t> bytes) {
  dat::RecordCursor cursor(bytes);
  return Record::read(cursor).has_value() && cursor.remaining() == 0;
}

// Whether any of up to kProbes ids, spread evenly over `ids` in ascending order, is a record
// of the kind `Record`.
template <class Record>
bool holds_records_of(const dat::DatDatabase& archive, std::vector<std::uint32_t> ids) {
  std::ranges::sort(ids);
  const std::size_t probes = std::min(ids.size(), kProbes);
  for (std::size_t i = 0; i < probes; ++i) {
    const auto bytes = archive.get_file(ids[i * ids.size() / probes]);
    if (bytes && reads_whole_as<Record>(*bytes)) return true;
  }
  return false;
}

// Which kinds of record an archive holds that tell a portal archive from a cell archive, by
// what the records read as, not by their ids alone: a world's landblock keys may begin with
// 0x08, and then its cells' ids look like surface ids.
struct RecordKinds {
  bool surface_ids = false;        // ids 0x08xxxxxx
  bool surfaces = false;           // of those, records that read as surfaces
  bool landblock_ids = false;      // ids 0xXXXXFFFE
  bool landblock_records = false;  // of those, records that read as landblock records
};

RecordKinds record_kinds(const dat::DatDatabase& archive) {
  Candidates c = candidates(archive);
  RecordKinds kinds;
  kinds.surface_ids = !c.surfaces.empty();
  kinds.landblock_ids = !c.landblock_records.empty();
  kinds.surfaces = holds_records_of<dat::Surface>(archive, std::move(c.surfaces));
  kinds.landblock_records = holds_records_of<dat::LandblockInfo>(archive, std::move(c.landblock_records));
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
        "warning: the portal archive {} holds no surface records (ids 0x08000000 to 0x08FFFFFF{}), "
        "so no surface can be audited",
        dat::display_path(portal_path),
        in_portal.surface_ids ? ": those it holds do not read as surfaces" : "");
    if (in_portal.landblock_records) why += "; it holds landblock records, as a cell archive does";
    out.push_back(std::move(why));
  }
  if (!in_cell.landblock_records) {
    std::string why = fmt::format(
        "warning: the cell archive {} holds no landblock records (ids 0xXXXXFFFE{}), so no "
        "object or building can be found",
        dat::display_path(cell_path),
        in_cell.landblock_ids ? ": those it holds do not read as landblock records" : "");
    if (in_cell.surfaces) why += "; it holds surface records, as a portal archive does";
    out.push_back(std::move(why));
  }
  return out;
}

std::optional<tools::Failure> archives_swapped(const dat::DatDatabase& portal,
                                               const std::filesystem::path& portal_path,
                                               const dat::DatDatabase& cell,
                                               const std::filesystem::path& cell_path) {
  const RecordKinds in_portal = record_kinds(portal);
  const RecordKinds in_cell = record_kinds(cell);
  if (in_portal.surfaces || in_cell.landblock_records || !in_portal.landblock_records || !in_cell.surfaces)
    return std::nullopt;
  return tools::Failure{
      "--portal-dat and --cell-dat are given the wrong way round",
      {fmt::format("the portal archive {} holds landblock records and no surfaces, and the cell archive {} "
                   "surfaces and no landblock records: run again with --portal-dat {} --cell-dat {}",
                   dat::display_path(portal_path), dat::display_path(cell_path),
                   dat::display_path(cell_path), dat::display_path(portal_path))}};
}

}  // namespace world
