/*
 * Renders the sample as manifest text: '#' comment lines giving the landblock, both block sizes
 * and each model that is cut short on purpose, then the header row and one row per catalogued
 * surface, in the order of world.surfaces. Most columns come from the recipe. The texture, palette
 * and list columns come from what was actually stored.
 */
#include "samples/src/manifest.hpp"

#include <fmt/format.h>

namespace sample {

namespace {

// Zero stands for no id, so it prints as a dash rather than 0x00000000.
std::string hex_or_dash(std::uint32_t id) { return id == 0 ? "-" : fmt::format("0x{:08X}", id); }

}  // namespace

std::string manifest_text(const SampleWorld& world) {
  std::string out;
  out += fmt::format(
      "# quorvane-sample: the surfaces of landblock 0x{:04X} and what each is built to be.\n"
      "# Portal archive block size {}, cell archive block size {}.\n",
      kLandblock, world.portal_options.block_size, world.cell_options.block_size);
  for (const std::uint32_t id : world.unreadable)
    out += fmt::format(
        "# Model 0x{:08X} is cut short on purpose: a landblock places it, nobody can read it.\n",
        id);
  out +=
      "surface\texpect\tcategory\trule\tkind\tformat\twidth\theight\tsurface_type\tcompressed"
      "\tfailure\ttexture\tpalette\tlist\ttwin_of\tdescription\n";
  for (const StoredSurface& stored : world.surfaces) {
    const SurfaceRecipe& recipe = *stored.recipe;
    // A textured recipe whose stored list is empty gets dashes for format, size and texture, while
    // a solid colour keeps "solid" and 1 × 1.
    const bool has_texture = !stored.texture_ids.empty();
    std::string format = "solid";
    std::string width = "1";
    std::string height = "1";
    if (recipe.texture) {
      format = has_texture ? std::string(format_name(recipe.texture->format)) : "-";
      width = has_texture ? std::to_string(recipe.texture->width) : "-";
      height = has_texture ? std::to_string(recipe.texture->height) : "-";
    }
    // The texture column shows the last id of the list, which is the one measure_surface draws;
    // rule 0 and the category of a failing surface print as dashes.
    out += fmt::format(
        "0x{:08X}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t0x{:X}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", recipe.id,
        expect_name(recipe.expect),
        recipe.expect == Expect::Fail ? "-" : dat::category_name(recipe.category),
        recipe.rule == 0 ? std::string("-") : std::to_string(recipe.rule),
        recipe.texture ? "textured" : "solid", format, width, height, recipe.surface_type,
        recipe.compress ? "yes" : "no", breakage_name(recipe.breakage),
        has_texture ? hex_or_dash(stored.texture_ids.back()) : "-", hex_or_dash(stored.palette_id),
        recipe.texture ? std::to_string(stored.texture_ids.size()) : "-",
        hex_or_dash(recipe.twin_of), recipe.description);
  }
  return out;
}

}  // namespace sample
