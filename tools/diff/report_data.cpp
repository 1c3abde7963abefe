/*
 * Serialises the two runs and the diff into script files for the report page. report.js holds run
 * facts, kind names and counts, the sorted categories, one entry per changed surface, and the
 * changed landblocks' keys and kinds. A file per high key byte holds landblock details. Surface
 * entries are numbered by their position in diff.surfaces, and each landblock's "entries" list
 * refers to those numbers, so both files must come from the same diff. `pictures` is read at the
 * same index as each surface entry.
 */
#include "diff/report_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "audit/json_writer.hpp"
#include "run/safe_text.hpp"

namespace diff {

namespace {

using worlddb::LandblockRow;
using worlddb::RunRow;
using worlddb::SurfaceRow;

// The key is appended without escaping, so it must be a plain literal. Only the value is escaped.
void add_string(std::string& out, std::string_view key, std::string_view value) {
  out += '"';
  out += key;
  out += "\":";
  // Database text may hold bytes that are not UTF-8: the page's data stays valid UTF-8.
  tools::append_json_string(out, tools::valid_utf8(value));
}

void add_number(std::string& out, std::string_view key, std::int64_t value) {
  out += fmt::format("\"{}\":{}", key, value);
}

// String fields come first, then numbers. A comma follows each field except "tile", so "tile" must
// stay the last pair.
std::string run_json(const RunRow& run) {
  std::string out = "{";
  for (auto [key, value] : {std::pair<std::string_view, const std::string*>{"tool", &run.tool},
                            {"version", &run.version},
                            {"started_at", &run.started_at},
                            {"finished_at", &run.finished_at},
                            {"portal_dat", &run.portal_dat},
                            {"cell_dat", &run.cell_dat},
                            {"landblocks_option", &run.landblocks_option}}) {
    add_string(out, key, *value);
    out += ',';
  }
  for (auto [key, value] : {std::pair<std::string_view, std::int64_t>{"portal_bytes", run.portal_bytes},
                            {"portal_files", run.portal_files},
                            {"cell_bytes", run.cell_bytes},
                            {"cell_files", run.cell_files},
                            {"landblocks", run.landblocks},
                            {"surfaces", run.surfaces},
                            {"decoded", run.decoded},
                            {"failed", run.failed},
                            {"tile", run.tile}}) {
    add_number(out, key, value);
    if (key != "tile") out += ',';
  }
  return out + '}';
}

// One side of a changed surface: its category (and, when a review set it, the rules'
// answer and the note), or the step and reason of its failure; the review's correction
// entry for it, if the run was given one, with what became of it.
std::string side_json(const SurfaceRow* row, const worlddb::CorrectionRow* correction,
                      bool picture) {
  // A surface absent from this run serialises as JSON null.
  if (row == nullptr) return "null";
  std::string out = "{";
  if (row->decoded()) {
    add_string(out, "category", *row->category);
    if (row->corrected) {
      out += ',';
      add_string(out, "rule_category", row->rule_category.value_or(""));
      out += ',';
      add_string(out, "note", row->note.value_or(""));
    }
  } else {
    add_string(out, "step", row->failed_step.value_or(""));
    out += ',';
    add_string(out, "record", row->failed_record.value_or(""));
    out += ',';
    add_string(out, "reason", row->failure.value_or(""));
  }
  // "type" is written only when the row has a surface type.
  if (row->surface_type) out += fmt::format(",\"type\":{}", *row->surface_type);
  if (correction != nullptr) {
    out += ",\"correction\":{";
    add_string(out, "category", correction->category);
    out += ',';
    add_string(out, "state", correction->state);
    out += ',';
    add_string(out, "why", correction->why.value_or(""));
    out += '}';
  }
  // fmt prints the bool as true or false. The triple brace closes the object.
  out += fmt::format(",\"users\":{},\"picture\":{}}}", row->landblocks, picture);
  return out;
}

std::string difference_json(const EntryPictures& p) {
  switch (p.difference) {
    case DifferenceState::None: return "null";
    case DifferenceState::Picture:
      return fmt::format("{{\"state\":\"picture\",\"pixels\":{}}}", p.differing);
    case DifferenceState::Equal: return "{\"state\":\"equal\"}";
    case DifferenceState::Sizes:
      return fmt::format("{{\"state\":\"sizes\",\"old\":{},\"new\":{}}}", p.old_size, p.new_size);
  }
  return "null";
}

// Kinds are written as numeric indices. names_json gives the matching name at each index, so the
// page can turn one into the other.
template <typename Kind>
std::string kinds_json(const std::vector<Kind>& kinds) {
  std::string out = "[";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i != 0) out += ',';
    out += std::to_string(static_cast<unsigned>(kinds[i]));
  }
  return out + ']';
}

template <typename Kind, std::size_t N>
std::string names_json() {
  std::string out = "[";
  for (std::size_t k = 0; k < N; ++k) {
    if (k != 0) out += ',';
    tools::append_json_string(out, change_name(static_cast<Kind>(k)));
  }
  return out + ']';
}

template <std::size_t N>
std::string counts_json(const std::array<std::uint64_t, N>& counts) {
  std::string out = "[";
  for (std::size_t k = 0; k < N; ++k) {
    if (k != 0) out += ',';
    out += std::to_string(counts[k]);
  }
  return out + ']';
}

// [[record, reason], ...] for `records` (ascending), the reasons read from `row`.
std::string problems_json(const std::vector<std::uint32_t>& records, const LandblockRow* row) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0) out += ',';
    std::string_view reason;
    if (row != nullptr) {
      const auto it = std::lower_bound(
          row->problems.begin(), row->problems.end(), records[i],
          [](const worlddb::ProblemRow& p, std::uint32_t r) { return p.record < r; });
      if (it != row->problems.end() && it->record == records[i]) reason = it->reason;
    }
    out += fmt::format("[{},", records[i]);
    tools::append_json_string(out, reason);
    out += ']';
  }
  return out + ']';
}

// Writes the list as one quoted string via gallery::append_deltas. The values must be ascending,
// because the header describes the encoding as differences.
std::string deltas_json(const std::vector<std::uint32_t>& values) {
  std::string out = "\"";
  gallery::append_deltas(out, values);
  return out + '"';
}

// Writes `qvGallery("name", `. The caller appends the value and the closing `);`.
std::string open_call(std::string_view name) {
  std::string out = "qvGallery(";
  tools::append_json_string(out, name);
  return out + ", ";
}

}  // namespace

std::vector<gallery::DataFile> build_report_data(const worlddb::WorldDb& old_db,
                                                 const worlddb::WorldDb& new_db,
                                                 const WorldDiff& diff,
                                                 const std::vector<EntryPictures>& pictures) {
  // These lambdas turn a surface entry's optional indices into row pointers, or null when the
  // surface is absent from that run.
  auto old_surface = [&](const SurfaceDiff& s) {
    return s.old_index ? &old_db.surfaces[*s.old_index] : nullptr;
  };
  auto new_surface = [&](const SurfaceDiff& s) {
    return s.new_index ? &new_db.surfaces[*s.new_index] : nullptr;
  };

  // std::set keeps the category names unique and sorted, which is the order they are written.
  std::set<std::string> categories;
  std::unordered_map<std::uint32_t, std::size_t> entry_of;
  entry_of.reserve(diff.surfaces.size());
  // Most surfaces a changed landblock uses did not change: one bit per low part of an id
  // turns those away before the map is asked.
  std::vector<bool> maybe_entry(std::size_t{1} << 20);
  const auto bit = [](std::uint32_t id) { return id & ((std::uint32_t{1} << 20) - 1); };
  for (std::size_t i = 0; i < diff.surfaces.size(); ++i) {
    const auto& s = diff.surfaces[i];
    entry_of.emplace(s.id, i);
    maybe_entry[bit(s.id)] = true;
    for (const SurfaceRow* row : {old_surface(s), new_surface(s)}) {
      if (row != nullptr && row->category) categories.insert(*row->category);
    }
  }

  std::string r = open_call("report");
  r += "{\"version\":1,\"runs\":{\"old\":" + run_json(old_db.run) +
       ",\n\"new\":" + run_json(new_db.run) + "},\n";
  r += "\"surface_kinds\":" + names_json<SurfaceChange, kSurfaceChangeKinds>();
  r += ",\"landblock_kinds\":" + names_json<LandblockChange, kLandblockChangeKinds>();
  r += ",\n\"surface_counts\":" + counts_json(diff.surface_counts);
  r += ",\"landblock_counts\":" + counts_json(diff.landblock_counts);
  r += fmt::format(",\"landblock_options_differ\":{}", diff.landblock_options_differ);
  r += ",\n\"categories\":[";
  bool first = true;
  for (const auto& name : categories) {
    if (!first) r += ',';
    first = false;
    tools::append_json_string(r, name);
  }
  r += "],\n\"entries\":[";
  // Entry i pairs diff.surfaces[i] with pictures[i], and i is the number the landblock shards use.
  for (std::size_t i = 0; i < diff.surfaces.size(); ++i) {
    const auto& s = diff.surfaces[i];
    const auto& p = pictures[i];
    if (i != 0) r += ",\n";
    r += fmt::format("{{\"id\":{},\"kinds\":{},\"old\":{},\"new\":{},\"diff\":{}{}}}", s.id,
                     kinds_json(s.changes),
                     side_json(old_surface(s), worlddb::find_correction(old_db, s.id), p.old_picture),
                     side_json(new_surface(s), worlddb::find_correction(new_db, s.id), p.new_picture),
                     difference_json(p), p.same_picture ? ",\"same_picture\":true" : "");
  }
  r += "],\n\"landblocks\":";
  {
    // Landblock keys are written as a delta string, so they must be ascending.
    std::vector<std::uint32_t> keys;
    keys.reserve(diff.landblocks.size());
    for (const auto& lb : diff.landblocks) keys.push_back(lb.key);
    r += deltas_json(keys);
  }
  r += ",\n\"landblock_kinds_of\":[";
  for (std::size_t i = 0; i < diff.landblocks.size(); ++i) {
    if (i != 0) r += ',';
    r += kinds_json(diff.landblocks[i].changes);
  }
  r += "]});\n";

  std::vector<gallery::DataFile> files;
  files.push_back({"data/report.js", std::move(r)});

  // Landblocks come in ascending key order, so each shard is one run of them.
  const auto& lbs = diff.landblocks;
  // The outer loop does not advance `i`; the inner loop consumes every landblock sharing the high
  // byte. For example, keys 0x1203, 0x12FF and 0x1300 give shard 12 with two items and shard 13
  // with one.
  for (std::size_t i = 0; i < lbs.size();) {
    const unsigned high = lbs[i].key >> 8;
    const std::string name = fmt::format("landblocks/{:02X}", high);
    std::string keys;
    std::string items;
    // first_lb drops the separator before the first key and item of each shard.
    for (bool first_lb = true; i < lbs.size() && (lbs[i].key >> 8) == high; ++i, first_lb = false) {
      const auto& lb = lbs[i];
      const LandblockRow* old_row = lb.old_index ? &old_db.landblocks[*lb.old_index] : nullptr;
      const LandblockRow* new_row = lb.new_index ? &new_db.landblocks[*lb.new_index] : nullptr;
      // The changed surfaces this landblock uses in either run, in entry order.
      std::vector<std::size_t> entries;
      for (const LandblockRow* row : {old_row, new_row}) {
        if (row == nullptr) continue;
        for (std::uint32_t id : row->surface_ids) {
          if (!maybe_entry[bit(id)]) continue;
          if (auto it = entry_of.find(id); it != entry_of.end()) entries.push_back(it->second);
        }
      }
      // A surface used in both runs is found twice, so sorting and removing duplicates yields each
      // entry number once, in entry order.
      std::sort(entries.begin(), entries.end());
      entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
      if (!first_lb) {
        keys += ',';
        items += ",\n";
      }
      keys += std::to_string(lb.key);
      // New problems take their reasons from the new run's row, and gone problems from the old
      // run's row.
      items += "{\"gained\":" + deltas_json(lb.gained) + ",\"lost\":" + deltas_json(lb.lost) +
               ",\"new_problems\":" + problems_json(lb.new_problems, new_row) +
               ",\"gone_problems\":" + problems_json(lb.gone_problems, old_row) +
               ",\"entries\":[";
      for (std::size_t e = 0; e < entries.size(); ++e) {
        if (e != 0) items += ',';
        items += std::to_string(entries[e]);
      }
      items += "]}";
    }
    // The keys array and the items array run in parallel: item k belongs to key k.
    files.push_back({"data/" + name + ".js",
                     open_call(name) + "{\"keys\":[" + keys + "],\n\"items\":[" + items + "]});\n"});
  }
  return files;
}

}  // namespace diff
