/*
 * Derives the patch list by comparing two built worlds. Surfaces are matched by id across both
 * catalogues, and landblocks by key across the cell files that carry a landblock record. Each
 * surface or landblock that changed yields one row naming its kinds of change, and unchanged ones
 * are left out. Rows come out sorted by id within each group, surfaces first, because both loops
 * walk ordered sets.
 */
#include "samples/src/patch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>
#include <vector>

namespace sample {

namespace {

using Surfaces = std::set<std::uint32_t>;

// Every landblock of the world with the surfaces it uses, as built.
std::map<std::uint16_t, Surfaces> landblocks(const SampleWorld& world) {
  std::map<std::uint16_t, Surfaces> out;
  for (const writer::ArchiveFile& file : world.cell_files) {
    // Only records whose low half is 0xFFFE count as landblocks, and the high half is the key. The
    // surfaces come from the world's placement sets, not from the record itself, and a key other
    // than the three known landblocks is left out.
    if ((file.id & 0xFFFF) != 0xFFFE) continue;
    const auto key = static_cast<std::uint16_t>(file.id >> 16);
    if (key == kLandblock) out[key] = world.on_landblock;
    else if (key == kNeighbour) out[key] = world.on_neighbour;
    else if (key == kAddedLandblock) out[key] = world.on_added;
  }
  return out;
}

// The keys of the landblocks whose surface set contains id; the result is empty when none does.
std::set<std::uint16_t> users(const std::map<std::uint16_t, Surfaces>& blocks, std::uint32_t id) {
  std::set<std::uint16_t> out;
  for (const auto& [key, surfaces] : blocks)
    if (surfaces.contains(id)) out.insert(key);
  return out;
}

bool decodes(const SurfaceRecipe& r) { return r.expect != Expect::Fail; }

// Whether the drawn image is built from different inputs.
bool same_image(const SurfaceRecipe& a, const SurfaceRecipe& b) {
  // Returns true only when both are solid with the same colour, or both are textured from an
  // identical look, format, size, seed and alpha.
  if (a.texture.has_value() != b.texture.has_value()) return false;
  if (!a.texture) return a.colour == b.colour;
  const TextureRequest& x = *a.texture;
  const TextureRequest& y = *b.texture;
  return x.look == y.look && x.format == y.format && x.width == y.width &&
         x.height == y.height && x.seed == y.seed && x.alpha == y.alpha;
}

std::string ids_text(const std::vector<std::uint32_t>& ids, char sign) {
  std::string out;
  for (const std::uint32_t id : ids) out += fmt::format("{}{}0x{:08X}", out.empty() ? "" : " ", sign, id);
  return out;
}

}  // namespace

std::string patch_text(const SampleWorld& first, const SampleWorld& patched) {
  std::map<std::uint32_t, const SurfaceRecipe*> before, after;
  for (const StoredSurface& s : first.surfaces) before[s.recipe->id] = s.recipe;
  for (const StoredSurface& s : patched.surfaces) after[s.recipe->id] = s.recipe;
  const auto old_blocks = landblocks(first);
  const auto new_blocks = landblocks(patched);

  std::string out =
      "# quorvane-sample --patched: how this world differs from the first version, and the\n"
      "# changes a comparison of their whole-world audits must report.\n"
      "object\tid\tchanges\twhat\n";

  std::set<std::uint32_t> all;
  for (const auto& [id, recipe] : before) all.insert(id);
  for (const auto& [id, recipe] : after) all.insert(id);
  for (const std::uint32_t id : all) {
    const auto b = before.find(id);
    const auto a = after.find(id);
    std::vector<std::string_view> kinds;
    if (b == before.end()) {
      kinds.push_back("added");
    } else if (a == after.end()) {
      kinds.push_back("removed");
    } else {
      const SurfaceRecipe& o = *b->second;
      const SurfaceRecipe& n = *a->second;
      // Pixels and category only mean something when both versions decode; a surface that breaks
      // or is mended reports failed or fixed instead.
      const bool both = decodes(o) && decodes(n);
      if (both && !same_image(o, n)) kinds.push_back("pixels");
      if (o.surface_type != n.surface_type) kinds.push_back("surface_type");
      if (both && o.category != n.category) kinds.push_back("category");
      if (decodes(o) && !decodes(n)) kinds.push_back("failed");
      if (!decodes(o) && decodes(n)) kinds.push_back("fixed");
      // A surface that fails in both versions still counts as changed when the reason differs, for
      // example a missing palette turned into an unsupported format.
      if (!decodes(o) && !decodes(n) && o.breakage != n.breakage) kinds.push_back("reason");
      if (users(old_blocks, id) != users(new_blocks, id)) kinds.push_back("usage");
    }
    if (kinds.empty()) continue;
    // A removed surface has only its old recipe, so that description is shown.
    const SurfaceRecipe& shown = a != after.end() ? *a->second : *b->second;
    out += fmt::format("surface\t0x{:08X}\t{}\t{}\n", id, fmt::join(kinds, ","),
                       shown.description);
  }

  std::set<std::uint16_t> keys;
  for (const auto& [key, surfaces] : old_blocks) keys.insert(key);
  for (const auto& [key, surfaces] : new_blocks) keys.insert(key);
  for (const std::uint16_t key : keys) {
    const auto o = old_blocks.find(key);
    const auto n = new_blocks.find(key);
    // An added or removed landblock is compared against an empty set, so all its surfaces appear
    // as gained or lost.
    const Surfaces none;
    const Surfaces& was = o != old_blocks.end() ? o->second : none;
    const Surfaces& is = n != new_blocks.end() ? n->second : none;
    std::vector<std::uint32_t> gained, lost;
    for (const std::uint32_t id : is)
      if (!was.contains(id)) gained.push_back(id);
    for (const std::uint32_t id : was)
      if (!is.contains(id)) lost.push_back(id);
    std::string_view kind;
    if (o == old_blocks.end()) kind = "added";
    else if (n == new_blocks.end()) kind = "removed";
    else if (!gained.empty() || !lost.empty()) kind = "surfaces";
    else continue;
    // Gained ids come first, then lost ones, each separated by a single space, for example
    // "+0x00000001 -0x00000002".
    std::string what = ids_text(gained, '+');
    const std::string minus = ids_text(lost, '-');
    if (!what.empty() && !minus.empty()) what += ' ';
    what += minus;
    out += fmt::format("landblock\t0x{:04X}\t{}\t{}\n", key, kind, what);
  }
  return out;
}

}  // namespace sample
