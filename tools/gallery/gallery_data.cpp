#include "gallery/gallery_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <type_traits>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dat/surface_classify.hpp"
#include "audit/json_writer.hpp"
#include "run/safe_text.hpp"

namespace gallery {

namespace {

constexpr std::size_t kFirstUsers = 100;

void append_base36(std::string& out, std::uint32_t value) {
  char digits[8];
  int n = 0;
  do {
    const auto d = value % 36;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    value /= 36;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// The landblocks that use each surface, in key order: how many, and the first hundred.
struct Users {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> first;
};

// Text from a database as a JSON string, valid UTF-8 whatever bytes it holds (an invalid one as
// U+FFFD).
void append_text(std::string& out, std::string_view text) { tools::append_json_string(out, tools::valid_utf8(text)); }

// Appends ,"name":"text" for each member, in order.
void append_text_members(std::string& out,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  for (const auto& [name, text] : members) {
    out += ",\"";
    out += name;
    out += "\":";
    append_text(out, text);
  }
}

std::string open_call(std::string_view name) {
  std::string out = "qvGallery(";
  append_text(out, name);
  out += ", ";
  return out;
}

// {"count":N,"first":"deltas"}
void append_users(std::string& out, const Users& users) {
  out += fmt::format("{{\"count\":{},\"first\":\"", users.count);
  append_deltas(out, users.first);
  out += "\"}";
}

// The audit row: {"surface_type","width","height","solid", then the measured numbers}, each
// a string in the audit document's form ("64.0", "1e+13", "null"), which the page shows as
// it is.
void append_stats(std::string& out, const tools::SurfaceAudit& a) {
  const auto member = [&](std::string_view name, const std::string& text, bool first = false) {
    if (!first) out += ',';
    out += fmt::format("\"{}\":", name);
    tools::append_json_string(out, text);
  };
  const auto triple = [&](std::string_view name, const std::array<float, 3>& v) {
    out += fmt::format(",\"{}\":[", name);
    for (std::size_t k = 0; k < 3; ++k) {
      if (k != 0) out += ',';
      tools::append_json_string(out, tools::format_f32(v[k]));
    }
    out += ']';
  };
  out += '{';
  member("surface_type", std::to_string(a.surface_type), true);
  member("width", std::to_string(a.width));
  member("height", std::to_string(a.height));
  member("solid", a.solid ? "true" : "false");
  triple("mean_rgb", a.mean_rgb);
  triple("std_dev", a.std_dev);
  member("luminance", tools::format_f32(a.luminance));
  member("variance", tools::format_f32(a.variance));
  member("dominant_hue", tools::format_f32(a.dominant_hue));
  member("saturation", tools::format_f32(a.saturation));
  out += '}';
}

void append_summary(std::string& out, const worlddb::UserSummary& u) {
  std::vector<std::uint32_t> first(u.first.begin(), u.first.end());
  std::sort(first.begin(), first.end());
  append_users(out, Users{u.count, std::move(first)});
}

template <typename T>
void append_optional(std::string& out, std::string_view name, const std::optional<T>& v) {
  if (!v) return;
  out += ",\"";
  out += name;
  out += "\":";
  if constexpr (std::is_same_v<T, std::string>) {
    append_text(out, *v);
  } else {
    out += std::to_string(*v);
  }
}

// {"list":…,"texture":…,"palette":…,"format":…,"tw":…,"th":…,"bytes":…}, members present
// as far as the surface was read.
void append_chain(std::string& out, const SurfaceChain& c) {
  std::string body;
  append_optional(body, "list", c.texture_list);
  append_optional(body, "texture", c.texture);
  append_optional(body, "palette", c.palette);
  append_optional(body, "format", c.format);
  append_optional(body, "tw", c.texture_width);
  append_optional(body, "th", c.texture_height);
  append_optional(body, "bytes", c.texture_bytes);
  out += '{';
  if (!body.empty()) out.append(body, 1);
  out += '}';
}

// {"meshes":{"count","first"},"setups":…,"cells":…,"landblocks":…}
void append_kinds(std::string& out, const SurfaceUsers& kinds) {
  static constexpr std::array<const char*, worlddb::kUserKinds> kNames = {"meshes", "setups",
                                                                         "cells", "landblocks"};
  out += '{';
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (k != 0) out += ',';
    out += fmt::format("\"{}\":", kNames[k]);
    append_summary(out, kinds[k]);
  }
  out += '}';
}

// "category_names":[every category, in the corrections file's order],"rules":[{"number",
// "condition","gives"}]: what the page offers and explains, from the classifier's own table.
void append_classifier(std::string& out) {
  out += "\"category_names\":[";
  bool first = true;
  for (dat::MaterialCategory c : dat::kAllCategories) {
    if (!first) out += ',';
    first = false;
    tools::append_json_string(out, dat::category_name(c));
  }
  out += "],\"rules\":[";
  first = true;
  for (const dat::ClassifierRule& r : dat::classifier_rules()) {
    if (!first) out += ',';
    first = false;
    out += fmt::format("{{\"number\":{},\"condition\":", r.number);
    tools::append_json_string(out, r.condition);
    out += ",\"gives\":";
    tools::append_json_string(out, r.gives);
    out += '}';
  }
  out += ']';
}

// A figure of the review aids (0 to 1, or a distance) for a person: four significant digits
// are more than the page shows.
std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  return fmt::format("{:.4g}", v);
}

// "review":{"doubt":[one per surface, null when unknown],"suggested":[{"index","category",
// "confidence","from"}]}, each member only when some surface has it: a database without the
// review aids gives "review":{}.
void append_review_aids(std::string& out, const std::vector<GallerySurface>& surfaces) {
  out += "\"review\":{";
  const bool doubt = std::any_of(surfaces.begin(), surfaces.end(),
                                 [](const GallerySurface& s) { return s.doubt.has_value(); });
  bool first = true;
  if (doubt) {
    out += "\"doubt\":[";
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      if (i != 0) out += ',';
      out += surfaces[i].doubt ? number(*surfaces[i].doubt) : "null";
    }
    out += ']';
    first = false;
  }
  std::string suggested;
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    const auto& s = surfaces[i];
    if (!s.suggested_category) continue;
    if (!suggested.empty()) suggested += ",\n";
    suggested += fmt::format("{{\"index\":{},\"category\":", i);
    append_text(suggested, *s.suggested_category);
    suggested += ",\"confidence\":" + number(s.suggestion_confidence.value_or(0));
    suggested += ",\"from\":[";
    for (std::size_t k = 0; k < s.suggested_from.size(); ++k) {
      if (k != 0) suggested += ',';
      suggested += std::to_string(s.suggested_from[k]);
    }
    suggested += "]}";
  }
  if (!suggested.empty()) {
    if (!first) out += ',';
    out += "\"suggested\":[" + suggested + ']';
  }
  out += '}';
}

}  // namespace

void append_deltas(std::string& out, const std::vector<std::uint32_t>& values) {
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    append_base36(out, values[i] - previous);
    previous = values[i];
  }
}

std::string preview_name(std::uint32_t id) { return fmt::format("previews/{:08X}.jpg", id); }

namespace {

// What several data files look up: each category's index in "categories", the landblocks
// that use each surface (surfaces first, then failures), the decoded surfaces that share a
// picture (identical twins) and those made from the same texture, each in id order.
struct SurfaceIndexes {
  std::map<std::string, std::uint32_t> category;
  std::vector<Users> users;
  std::unordered_map<std::string, std::vector<std::uint32_t>> same_picture;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> same_texture;
};

SurfaceIndexes index_surfaces(const GalleryInput& input) {
  const auto& surfaces = input.surfaces;
  const auto& failures = input.failures;
  SurfaceIndexes x;
  for (const auto& s : surfaces) {
    x.category.emplace(s.audit.category, 0);
    if (!s.rule_category.empty()) x.category.emplace(s.rule_category, 0);
    if (s.suggested_category) x.category.emplace(*s.suggested_category, 0);
  }
  std::uint32_t next = 0;
  for (auto& [name, index] : x.category) index = next++;

  x.users.resize(surfaces.size() + failures.size());
  const auto first_users = [](const std::vector<std::uint16_t>& keys) {
    Users u;
    u.count = static_cast<std::uint32_t>(keys.size());
    u.first.assign(keys.begin(), keys.begin() + std::min(keys.size(), kFirstUsers));
    return u;
  };
  for (std::size_t i = 0; i < surfaces.size(); ++i) x.users[i] = first_users(surfaces[i].users);
  for (std::size_t i = 0; i < failures.size(); ++i)
    x.users[surfaces.size() + i] = first_users(failures[i].users);

  for (const auto& s : surfaces) {
    if (!s.fingerprint.empty()) x.same_picture[s.fingerprint].push_back(s.id);
    if (s.chain.texture) x.same_texture[*s.chain.texture].push_back(s.id);
  }
  return x;
}

// The corrected surfaces: their index, the rules' category (an index of "categories") and
// the note.
void append_fixed(std::string& g, const GalleryInput& input, const SurfaceIndexes& x) {
  bool any = false;
  for (std::size_t i = 0; i < input.surfaces.size(); ++i) {
    const auto& s = input.surfaces[i];
    if (!s.corrected) continue;
    if (any) g += ',';
    any = true;
    const std::string& rules = s.rule_category.empty() ? s.audit.category : s.rule_category;
    g += fmt::format("{{\"index\":{},\"rules\":{},\"note\":", i, x.category.at(rules));
    append_text(g, s.note);
    g += '}';
  }
}

// The entries of the corrections file the run was given, with their fate.
void append_run_corrections(std::string& g, const GalleryInput& input) {
  for (std::size_t i = 0; i < input.corrections.size(); ++i) {
    const auto& c = input.corrections[i];
    if (i != 0) g += ",\n";
    g += "{\"did\":";
    append_text(g, c.did);
    append_text_members(g, {{"category", c.category}, {"note", c.note}});
    append_optional(g, "fingerprint", c.fingerprint);
    append_optional(g, "surface_type", c.surface_type);
    append_text_members(g, {{"state", c.state}});
    append_optional(g, "why", c.why);
    g += '}';
  }
}

void append_failures(std::string& g, const GalleryInput& input, const SurfaceIndexes& x) {
  const auto& failures = input.failures;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    const auto& f = failures[i];
    if (i != 0) g += ",\n";
    g += fmt::format("{{\"id\":{}", f.id);
    append_text_members(g, {{"step", f.step}, {"reason", f.reason}, {"record", f.record}});
    append_optional(g, "surface_type", f.surface_type);
    g += ",\"chain\":";
    append_chain(g, f.chain);
    g += ",\"kinds\":";
    append_kinds(g, f.kinds);
    g += ",\"users\":";
    append_users(g, x.users[input.surfaces.size() + i]);
    g += '}';
  }
}

// The groups of two or more decoded surfaces that share a picture (identical twins) or a
// texture, each group's ids ascending, the groups in the order of their first id: what a
// person selects "with it" from the details, whole however large the group (the details
// list only its first hundred).
void append_groups(std::string& g, const SurfaceIndexes& x) {
  const auto append = [&g](std::string_view name, const auto& by_key) {
    std::vector<const std::vector<std::uint32_t>*> groups;
    for (const auto& [key, ids] : by_key) {
      if (ids.size() >= 2) groups.push_back(&ids);
    }
    std::sort(groups.begin(), groups.end(), [](const auto* a, const auto* b) { return a->front() < b->front(); });
    g += fmt::format("\"{}\":[", name);
    for (std::size_t k = 0; k < groups.size(); ++k) {
      g += k == 0 ? "\"" : ",\"";
      append_deltas(g, *groups[k]);
      g += '"';
    }
    g += ']';
  };
  g += "\"groups\":{";
  append("twins", x.same_picture);
  g += ',';
  append("texture", x.same_texture);
  g += '}';
}

// data/gallery.js: what the first screen needs.
DataFile gallery_file(const GalleryInput& input, const AtlasLayout& layout, std::size_t atlas_count,
                      const SurfaceIndexes& x) {
  const auto& surfaces = input.surfaces;
  std::string g = open_call("gallery");
  g += "{\"version\":1,\"tile\":" + std::to_string(input.tile);
  append_text_members(g, {{"key", input.key}, {"portal_dat", input.portal_dat}, {"cell_dat", input.cell_dat}});
  g += fmt::format(",\"pictures\":{{\"per_atlas\":{},\"cols\":{},\"count\":{}}}",
                   layout.per_atlas, layout.cols, atlas_count);
  g += fmt::format(",\"stats_shard\":{}", kStatsShard);
  g += ",\"categories\":[";
  for (const auto& [name, index] : x.category) {
    if (index != 0) g += ',';
    append_text(g, name);
  }
  g += "],\n";
  append_classifier(g);
  g += ",\n\"ids\":\"";
  {
    std::vector<std::uint32_t> ids;
    ids.reserve(surfaces.size());
    for (const auto& s : surfaces) ids.push_back(s.id);
    append_deltas(g, ids);
  }
  // One number per surface, in the ids' order.
  const auto append_per_surface = [&](auto number) {
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      if (i != 0) g += ',';
      g += std::to_string(number(surfaces[i]));
    }
  };
  g += "\",\n\"cat\":[";
  append_per_surface([&](const GallerySurface& s) { return x.category.at(s.audit.category); });
  // What the grid sorts by: how many landblocks use each surface, and its picture's size.
  // The rule that decided each surface (0 when unknown): what the rule filter counts at once.
  g += "],\n\"rule\":[";
  append_per_surface([](const GallerySurface& s) { return s.rule; });
  g += "],\n\"lbn\":[";
  append_per_surface([](const GallerySurface& s) { return s.users.size(); });
  g += "],\n\"px\":[";
  append_per_surface([](const GallerySurface& s) { return std::uint64_t{s.audit.width} * s.audit.height; });
  g += "],\n\"fixed\":[";
  append_fixed(g, input, x);
  g += "],\n\"corrections\":[";
  append_run_corrections(g, input);
  g += "],\n\"failures\":[";
  append_failures(g, input, x);
  g += "],\n";
  append_review_aids(g, surfaces);
  g += ",\n";
  append_groups(g, x);
  g += ",\n\"landblocks\":\"";
  {
    std::vector<std::uint32_t> keys;
    keys.reserve(input.landblocks.size());
    for (const auto& lb : input.landblocks) keys.push_back(lb.key);
    append_deltas(g, keys);
  }
  g += "\"});\n";
  return {"data/gallery.js", std::move(g)};
}

// The review and what the details panel shows of one surface beyond its audit row.
void append_details(std::string& s, const GallerySurface& sf, const SurfaceIndexes& x,
                    const std::unordered_set<std::uint32_t>& previews) {
  s += fmt::format("{{\"rule\":{},\"rule_cat\":", sf.rule);
  append_text(s, sf.rule_category.empty() ? sf.audit.category : sf.rule_category);
  append_text_members(s, {{"fp", sf.fingerprint}});
  s += ",\"chain\":";
  append_chain(s, sf.chain);
  s += ",\"kinds\":";
  append_kinds(s, sf.kinds);
  Users twins;
  if (!sf.fingerprint.empty()) {
    for (std::uint32_t id : x.same_picture.at(sf.fingerprint)) {
      if (id == sf.id) continue;
      if (twins.first.size() < kFirstUsers) twins.first.push_back(id);
      ++twins.count;
    }
  }
  s += ",\"twins\":";
  append_users(s, twins);
  if (previews.contains(sf.id)) {
    s += ",\"preview\":";
    tools::append_json_string(s, preview_name(sf.id));
  }
  if (!sf.similar.empty()) {
    s += ",\"similar\":[";
    for (std::size_t k = 0; k < sf.similar.size(); ++k) {
      if (k != 0) s += ',';
      s += fmt::format("{{\"id\":{},\"distance\":{}}}", sf.similar[k].neighbour,
                       number(sf.similar[k].distance));
    }
    s += ']';
  }
  s += '}';
}

// data/stats/N.js: the surfaces from `first` on, at most kStatsShard of them.
DataFile stats_file(const GalleryInput& input, std::size_t first, const SurfaceIndexes& x,
                    const std::unordered_set<std::uint32_t>& previews) {
  const auto& surfaces = input.surfaces;
  const std::size_t last = std::min(surfaces.size(), first + kStatsShard);
  const std::string name = fmt::format("stats/{}", first / kStatsShard);
  std::string s = open_call(name);
  s += "{\"stats\":[";
  for (std::size_t i = first; i < last; ++i) {
    if (i != first) s += ",\n";
    append_stats(s, surfaces[i].audit);
  }
  s += "],\n\"users\":[";
  for (std::size_t i = first; i < last; ++i) {
    if (i != first) s += ",\n";
    append_users(s, x.users[i]);
  }
  s += "],\n\"more\":[";
  for (std::size_t i = first; i < last; ++i) {
    if (i != first) s += ",\n";
    append_details(s, surfaces[i], x, previews);
  }
  s += "]});\n";
  return {"data/" + name + ".js", std::move(s)};
}

// data/landblocks/HH.js, one per high byte. Landblocks arrive in ascending key order, so each
// file is one run of them.
void append_landblock_files(std::vector<DataFile>& files, const GalleryInput& input) {
  const auto& lbs = input.landblocks;
  for (std::size_t i = 0; i < lbs.size();) {
    const unsigned high = lbs[i].key >> 8;
    const std::string name = fmt::format("landblocks/{:02X}", high);
    std::string s = open_call(name);
    std::string keys;
    std::string lists;
    std::string problems;
    std::vector<std::uint32_t> sorted;
    for (bool first = true; i < lbs.size() && (lbs[i].key >> 8) == high; ++i, first = false) {
      if (!first) {
        keys += ',';
        lists += ",\n";
        problems += ",\n";
      }
      problems += '[';
      for (std::size_t p = 0; p < lbs[i].problems.size(); ++p) {
        const auto& pr = lbs[i].problems[p];
        if (p != 0) problems += ',';
        problems += fmt::format("{{\"record\":{},\"reason\":", pr.record);
        append_text(problems, pr.reason);
        append_text_members(problems, {{"asked_by", pr.asked_by}});
        problems += '}';
      }
      problems += ']';
      keys += std::to_string(lbs[i].key);
      lists += '"';
      if (std::ranges::is_sorted(lbs[i].surfaces)) {
        append_deltas(lists, lbs[i].surfaces);  // as a database's are
      } else {
        sorted.assign(lbs[i].surfaces.begin(), lbs[i].surfaces.end());
        std::sort(sorted.begin(), sorted.end());
        append_deltas(lists, sorted);
      }
      lists += '"';
    }
    s += "{\"keys\":[" + keys + "],\n\"surfaces\":[" + lists + "],\n\"problems\":[" +
         problems + "]});\n";
    files.push_back({"data/" + name + ".js", std::move(s)});
  }
}

}  // namespace

std::vector<DataFile> build_surface_files(const GalleryInput& input, const AtlasLayout& layout,
                                          std::size_t atlas_count,
                                          const std::unordered_set<std::uint32_t>& previews) {
  const SurfaceIndexes indexes = index_surfaces(input);
  std::vector<DataFile> files;
  files.push_back(gallery_file(input, layout, atlas_count, indexes));
  for (std::size_t first = 0; first < input.surfaces.size(); first += kStatsShard)
    files.push_back(stats_file(input, first, indexes, previews));
  return files;
}

std::vector<DataFile> build_landblock_files(const GalleryInput& input) {
  std::vector<DataFile> files;
  append_landblock_files(files, input);
  return files;
}

std::vector<DataFile> build_data_files(const GalleryInput& input, const AtlasLayout& layout,
                                       std::size_t atlas_count,
                                       const std::unordered_set<std::uint32_t>& previews) {
  std::vector<DataFile> files = build_surface_files(input, layout, atlas_count, previews);
  for (DataFile& f : build_landblock_files(input)) files.push_back(std::move(f));
  return files;
}

}  // namespace gallery
