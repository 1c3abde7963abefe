// quorvane-world against quorvane-tools on a small, often damaged world made from the input
// (see small_world.hpp). The world run is done in process on one thread; then, for every
// landblock it audited:
//   - its document is byte for byte the one quorvane-tools' audit of that landblock writes;
//   - its database row (record read, cells, the surface list, decoded and failed counts,
//     the records that could not be read and who asked for them) says what the single
//     landblock's discovery and audit say;
// and for every surface row: its statistics and category are those of the documents, a failed
// one fails at the same step for the same reason, and its landblock list is the landblocks
// whose lists hold it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <fmt/format.h>

#include "audit/audit_document.hpp"
#include "audit/discovery.hpp"
#include "fuzz/small_world.hpp"
#include "audit/surface_audit.hpp"
#include "worlddb/world_db.hpp"

namespace {

// What quorvane-tools finds and writes for one landblock.
struct Single {
  std::string document;
  tools::SurfaceAudits audits;
  tools::LandblockSurfaces found;
};

Single single_tool(const fuzz::WorldRun& run, std::uint16_t key) {
  Single s;
  const tools::SurfaceIdSet ids = tools::discover_surfaces(*run.cell, *run.portal, key);
  for (const std::uint32_t id : ids) tools::add_audit(s.audits, tools::audit_surface(*run.portal, id));
  const tools::AuditDoc doc =
      tools::build_audit_doc(key, run.portal_path, run.cell_path, s.audits.decoded, s.audits.counts);
  s.document = tools::audit_json(doc);
  tools::ArchiveModels models(*run.portal);
  s.found = tools::find_landblock_surfaces(*run.cell, models, key,
                                           tools::landblock_cell_ids(*run.cell, key));
  FUZZ_CHECK(std::vector<std::uint32_t>(ids.begin(), ids.end()) == s.found.surfaces);
  return s;
}

// A statistic as stored: NaN becomes NULL, anything else the float widened.
bool same_stat(float want, const std::optional<double>& got) {
  if (std::isnan(want)) return !got.has_value();
  if (!got) return false;
  const float back = static_cast<float>(*got);
  return std::memcmp(&back, &want, sizeof want) == 0;
}

void check_row(const tools::SurfaceAudit& a, const worlddb::SurfaceRow& row) {
  FUZZ_CHECK(row.did == a.did);
  FUZZ_CHECK(row.rule_category == a.category);
  FUZZ_CHECK(row.category == a.category);  // no review in these runs
  FUZZ_CHECK(!row.corrected);
  FUZZ_CHECK(row.surface_type == a.surface_type);
  const float stats[10] = {a.mean_rgb[0], a.mean_rgb[1], a.mean_rgb[2], a.std_dev[0], a.std_dev[1],
                           a.std_dev[2],  a.luminance,   a.variance,    a.dominant_hue, a.saturation};
  for (std::size_t i = 0; i < 10; ++i) FUZZ_CHECK(same_stat(stats[i], row.stats[i]));
  FUZZ_CHECK(row.width == a.width);
  FUZZ_CHECK(row.height == a.height);
  FUZZ_CHECK(row.solid == a.solid);
  FUZZ_CHECK(row.fingerprint.has_value() && row.fingerprint->size() == 32);
  FUZZ_CHECK(!row.failure && !row.failed_step && !row.failed_record);
}

void check_failed_row(const tools::SurfaceFailure& f, const worlddb::SurfaceRow& row) {
  FUZZ_CHECK(!row.decoded() && !row.rule_category && !row.fingerprint);
  FUZZ_CHECK(row.failed_step == std::string(tools::audit_step_name(f.step)));
  FUZZ_CHECK(row.failed_record == fmt::format("0x{:08X}", f.record_id));
  FUZZ_CHECK(row.failure == f.reason);
  FUZZ_CHECK(row.surface_type == f.surface_type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const fuzz::WorldImages images = fuzz::make_world(in);
  const std::optional<fuzz::WorldRun> run = fuzz::run_world(images);
  FUZZ_CHECK(run.has_value());  // the generator's archives are well formed

  // The database, read back as quorvane-diff and the gallery read it.
  const auto db = worlddb::load_world_db(run->database);
  if (!db) std::fputs(tools::format_report(db.error()).c_str(), stderr);
  FUZZ_CHECK(db.has_value());

  FUZZ_CHECK(run->documents.size() == run->keys.size());
  FUZZ_CHECK(db->landblocks.size() == run->keys.size());
  std::map<std::uint32_t, std::set<std::uint16_t>> users;  // surface -> landblocks listing it
  for (std::size_t i = 0; i < run->keys.size(); ++i) {
    const std::uint16_t key = run->keys[i];
    const Single single = single_tool(*run, key);
    const auto doc = run->documents.find(key);
    FUZZ_CHECK(doc != run->documents.end());
    if (doc->second != single.document) {
      std::fprintf(stderr, "landblock 0x%04X:\nworld:\n%s\nquorvane-tools:\n%s\n", key,
                   doc->second.c_str(), single.document.c_str());
      FUZZ_CHECK(doc->second == single.document);
    }

    const worlddb::LandblockRow& lb = db->landblocks[i];
    FUZZ_CHECK(lb.key == key);
    FUZZ_CHECK(lb.hex == fmt::format("0x{:04X}", key));
    FUZZ_CHECK(lb.has_info == single.found.has_info);
    FUZZ_CHECK(lb.cells == single.found.cells);
    FUZZ_CHECK(lb.cell_files == single.found.cell_files);
    FUZZ_CHECK(lb.surface_ids == single.found.surfaces);
    FUZZ_CHECK(lb.surfaces == lb.surface_ids.size());
    FUZZ_CHECK(lb.decoded == single.audits.decoded.size());
    FUZZ_CHECK(lb.failed == single.audits.failed.size());
    FUZZ_CHECK(lb.problems.size() == single.found.problems.size());
    std::size_t p = 0;
    for (const auto& [record, reason] : single.found.problems) {
      const worlddb::ProblemRow& row = lb.problems[p++];
      FUZZ_CHECK(row.record == record);
      FUZZ_CHECK(row.reason == reason);
      const auto asker = single.found.asked_by.find(record);
      FUZZ_CHECK(row.asked_by == (asker == single.found.asked_by.end() ? "" : asker->second));
    }

    // The rows of the surfaces the document lists, and of those that failed.
    tools::CategoryCounts counts;
    for (const tools::Decoded& d : single.audits.decoded) {
      const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(d.audit.did, nullptr, 16));
      const auto at = worlddb::find_surface(*db, id);
      FUZZ_CHECK(at.has_value());
      check_row(d.audit, db->surfaces[*at]);
      ++counts[*db->surfaces[*at].rule_category];
    }
    FUZZ_CHECK(counts == single.audits.counts);
    for (const tools::SurfaceFailure& f : single.audits.failed) {
      const auto at = worlddb::find_surface(*db, f.surface_id);
      FUZZ_CHECK(at.has_value());
      check_failed_row(f, db->surfaces[*at]);
    }
    for (const std::uint32_t id : lb.surface_ids) users[id].insert(key);
  }

  // Every surface row is one some landblock lists, with that list of landblocks.
  FUZZ_CHECK(db->surfaces.size() == users.size());
  std::int64_t decoded = 0;
  for (const worlddb::SurfaceRow& row : db->surfaces) {
    const auto u = users.find(row.id);
    FUZZ_CHECK(u != users.end());
    FUZZ_CHECK(std::vector<std::uint16_t>(u->second.begin(), u->second.end()) == row.landblock_keys);
    FUZZ_CHECK(row.landblocks == row.landblock_keys.size());
    decoded += row.decoded() ? 1 : 0;
  }
  FUZZ_CHECK(db->run.landblocks == static_cast<std::int64_t>(run->keys.size()));
  FUZZ_CHECK(db->run.surfaces == static_cast<std::int64_t>(db->surfaces.size()));
  FUZZ_CHECK(db->run.decoded == decoded);
  FUZZ_CHECK(db->run.failed == db->run.surfaces - decoded);
  return 0;
}
