/*
 * Builds the sample world's surface records from a catalogue of recipes and appends each encoded
 * record to the world's portal files. Each recipe yields either a solid surface or a textured one.
 * A textured surface gets a texture list naming full-size and optionally smaller textures, plus a
 * palette for each indexed texture. Recipe breakages reshape this output: a palette that is
 * referenced but never written, a palette cut short, or a list left empty. One Ids counter set is
 * shared across the whole catalogue, so ids depend on the catalogue's order. Each recipe is also
 * recorded as a StoredSurface in world.surfaces.
 */
#include <algorithm>
#include <utility>

#include "samples/src/world.hpp"
#include "writer/texture_records.hpp"

namespace sample {

namespace {

// Each record kind draws ids from its own base, and Ids starts each counter one above its base.
constexpr std::uint32_t kPaletteBase = 0x04000000;
constexpr std::uint32_t kListBase = 0x05000000;
constexpr std::uint32_t kTextureBase = 0x06000000;
// Named by the texture of the missing-palette surface and never written.
constexpr std::uint32_t kMissingPalette = 0x0400DEAD;
// The out-of-range surface's palette keeps only this many colours.
constexpr std::size_t kShortPalette = 16;

// Counters live for one add_surfaces call; each post-increment hands out the next id, so the first
// texture is kTextureBase + 1.
struct Ids {
  std::uint32_t palette = kPaletteBase + 1;
  std::uint32_t list = kListBase + 1;
  std::uint32_t texture = kTextureBase + 1;
};

void add(std::vector<writer::ArchiveFile>& files, std::uint32_t id, std::vector<std::uint8_t> data,
         bool compress) {
  files.push_back(writer::ArchiveFile{id, std::move(data), compress, 0});
}

// One texture and, for the indexed formats, its palette (subject to the surface's breakage).
std::uint32_t add_texture(SampleWorld& world, Ids& ids, const SurfaceRecipe& recipe,
                          const TextureRequest& request, StoredSurface& stored) {
  // The texture id is taken before the palette id, so an indexed texture advances both counters on
  // each call, except under MissingPalette.
  const std::uint32_t texture_id = ids.texture++;
  const bool indexed = is_indexed(request.format);
  // MissingPalette uses the fixed id without advancing the palette counter, so later palettes keep
  // consecutive ids.
  const std::uint32_t palette_id =
      !indexed ? 0 : (recipe.breakage == Breakage::MissingPalette ? kMissingPalette : ids.palette++);
  BuiltTexture built = build_texture(request, texture_id, palette_id);
  if (built.palette && recipe.breakage != Breakage::MissingPalette) {
    if (recipe.breakage == Breakage::PaletteIndexOutOfRange)
      built.palette->colors.resize(kShortPalette);
    add(world.portal_files, palette_id, writer::encode_palette(*built.palette), recipe.compress);
  }
  add(world.portal_files, texture_id, writer::encode_texture(built.texture), recipe.compress);
  // Overwritten on every call, so after the loop it holds the palette id of the full-size texture,
  // which is added last.
  stored.palette_id = palette_id;
  return texture_id;
}

}  // namespace

void add_surfaces(SampleWorld& world, const std::vector<SurfaceRecipe>& catalogue) {
  Ids ids;
  for (const SurfaceRecipe& recipe : catalogue) {
    StoredSurface stored;
    stored.recipe = &recipe;
    dat::Surface surface;
    if (!recipe.texture) {
      surface = writer::solid_surface(recipe.colour, recipe.surface_type);
    } else {
      // The list id is allocated even for EmptyTextureList, so that breakage still writes a list
      // record, with no textures in it.
      stored.list_id = ids.list++;
      if (recipe.breakage != Breakage::EmptyTextureList) {
        // Smaller versions first, halving each step; the audit draws the last entry.
        for (int k = recipe.smaller_textures; k > 0; --k) {
          TextureRequest smaller = *recipe.texture;
          // Example: width 3 with k = 2 gives 0, which std::max lifts to 1.
          smaller.width = std::max(1u, smaller.width >> k);
          smaller.height = std::max(1u, smaller.height >> k);
          stored.texture_ids.push_back(add_texture(world, ids, recipe, smaller, stored));
        }
        stored.texture_ids.push_back(add_texture(world, ids, recipe, *recipe.texture, stored));
      }
      dat::SurfaceTexture list;
      list.id = stored.list_id;
      list.textures = stored.texture_ids;
      add(world.portal_files, list.id, writer::encode_surface_texture(list), false);
      surface = writer::textured_surface(stored.list_id, recipe.surface_type);
    }
    // Plausible material values; the audit does not read them.
    surface.translucency = 0;
    surface.luminosity = recipe.category == dat::MaterialCategory::Lava ? 0x3F800000u : 0;
    surface.diffuse = 0x3F800000u;
    // Only solid surfaces follow the recipe's compress flag; textured surfaces are written
    // uncompressed.
    add(world.portal_files, recipe.id, writer::encode_surface(surface),
        recipe.compress && !recipe.texture);
    // stored.recipe points into `catalogue`, so the catalogue must outlive any use of
    // world.surfaces.
    world.surfaces.push_back(std::move(stored));
  }
}

}  // namespace sample
