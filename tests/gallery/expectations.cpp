/*
 * Turns a gallery input into the JSON expectations text and links each surface and failure to the
 * landblocks that list it. expectations_json writes three arrays, surfaces, failures and
 * landblocks, through one JsonWriter, taken whole at the end. Ids go out as hex strings and float
 * measures as format_f32 strings. derive_users fills `users` from the landblocks' surface lists.
 */
#include "tests/gallery/expectations.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

#include "audit/json_writer.hpp"

namespace gallery {

namespace {

// Each value is written as the string format_f32 gives, not as a JSON number.
void numbers(tools::JsonWriter& w, std::string_view name, std::initializer_list<float> values) {
  w.key(name);
  w.begin_array();
  for (float v : values) w.string(tools::format_f32(v));
  w.end_array();
}

}  // namespace

std::string expectations_json(const GalleryInput& in) {
  tools::JsonWriter w;
  w.begin_object();
  w.key("surfaces");
  w.begin_array();
  for (const auto& s : in.surfaces) {
    const auto& a = s.audit;
    w.begin_object();
    w.key("did");
    w.string(a.did);
    w.key("category");
    w.string(a.category);
    w.key("surface_type");
    w.integer(a.surface_type);
    w.key("rule");
    w.integer(s.rule);
    numbers(w, "mean_rgb", {a.mean_rgb[0], a.mean_rgb[1], a.mean_rgb[2]});
    numbers(w, "std_dev", {a.std_dev[0], a.std_dev[1], a.std_dev[2]});
    // These four scalars go out as strings too, so every audit float is written through
    // format_f32.
    for (auto [name, v] : {std::pair{"luminance", a.luminance}, {"variance", a.variance},
                           {"dominant_hue", a.dominant_hue}, {"saturation", a.saturation}}) {
      w.key(name);
      w.string(tools::format_f32(v));
    }
    w.key("width");
    w.integer(a.width);
    w.key("height");
    w.integer(a.height);
    w.key("solid");
    w.boolean(a.solid);
    // Who brings it in, when the input says: meshes, setups, cells (count, first ids).
    if (s.kinds[0].count + s.kinds[1].count + s.kinds[2].count != 0) {
      w.key("kinds");
      w.begin_array();
      for (std::size_t k = 0; k < 3; ++k) {
        w.begin_array();
        w.integer(s.kinds[k].count);
        w.begin_array();
        for (auto id : s.kinds[k].first) w.string(fmt::format("0x{:08X}", id));
        w.end_array();
        w.end_array();
      }
      w.end_array();
    }
    w.end_object();
  }
  w.end_array();
  w.key("failures");
  w.begin_array();
  for (const auto& f : in.failures) {
    w.begin_object();
    w.key("did");
    // Padded upper-case hex, as the landblock keys below: key 18 becomes "0x0012".
    w.string(fmt::format("0x{:08X}", f.id));
    w.key("step");
    w.string(f.step);
    w.key("reason");
    w.string(f.reason);
    w.end_object();
  }
  w.end_array();
  w.key("landblocks");
  w.begin_array();
  for (const auto& lb : in.landblocks) {
    w.begin_object();
    w.key("key");
    w.string(fmt::format("0x{:04X}", lb.key));
    w.key("surfaces");
    w.begin_array();
    for (auto id : lb.surfaces) w.string(fmt::format("0x{:08X}", id));
    w.end_array();
    // An empty problem list writes no "problems" key.
    if (!lb.problems.empty()) {
      w.key("problems");
      w.begin_array();
      for (const auto& p : lb.problems) {
        w.begin_object();
        w.key("record");
        w.string(fmt::format("0x{:08X}", p.record));
        w.key("reason");
        w.string(p.reason);
        w.key("asked_by");
        w.string(p.asked_by);
        w.end_object();
      }
      w.end_array();
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

void derive_users(GalleryInput& input) {
  // Each surface id maps to the keys of the landblocks listing it, in landblock order; an id
  // listed twice in one landblock gets that key twice.
  std::map<std::uint32_t, std::vector<std::uint16_t>> users;
  for (const auto& lb : input.landblocks)
    for (const std::uint32_t id : lb.surfaces) users[id].push_back(lb.key);
  // operator[] gives an id no landblock lists an empty list.
  for (auto& s : input.surfaces) s.users = users[s.id];
  for (auto& f : input.failures) f.users = users[f.id];
}

}  // namespace gallery
