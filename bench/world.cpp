/*
 * Turns a WorldPlan into the encoded records of the portal and cell archives, with every draw made
 * from its own Prng derived from the plan's seed and a stream id, so any record can be rebuilt
 * alone and in any order. plan_world sizes each record kind by the scale, places the landblock
 * rectangle around kDenseLandblock and picks the dense surfaces. patched_plan adds a WorldPatch
 * drawn from separate streams. The patch then acts while records are written: in_use swaps
 * replaced surface numbers, patch_surface retypes or breaks surfaces, texture_plan changes
 * repainted seeds, and cell_files drops removed landblocks and appends added ones. chain_files
 * stands apart and uses only kWorldSeed.
 */
#include "bench/world.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "bench/prng.hpp"
#include "writer/cell_records.hpp"
#include "writer/graphics_records.hpp"
#include "writer/model_records.hpp"
#include "writer/texture_records.hpp"

namespace bench {

namespace {

// Independent streams per record kind, so counts can change without reshuffling the rest.
enum Stream : std::uint64_t {
  // The values run on from 1, so a new kind must go at the end; inserting one earlier would shift
  // every later value and with it every draw of those streams.
  kPlanStream = 1, kMeshStream, kSetupStream, kSurfaceStream, kListStream, kTextureStream,
  kPaletteStream, kLandblockStream, kCellStream, kChainStream,
  // The patched copy's draws, apart from the first version's so that it keeps every byte.
  kPatchTextureStream, kPatchSurfaceStream, kPatchRecordStream, kPatchLandblockStream,
};

// XORed into a repainted texture's seed.
constexpr std::uint64_t kRepaint = 0x5EED0002'5EED0002ull;

// The kind sits above bit 40 and the index below it, so 32-bit indexes such as full cell ids never
// collide across kinds; for example, cell 0xA9B40100 gets stream 9 << 40 | 0xA9B40100.
std::uint64_t stream_id(Stream kind, std::uint64_t index) { return (std::uint64_t{kind} << 40) | index; }

// Rounds to the nearest whole count and never returns less than 1; for example, scaled(6, 0.25) is
// lround(1.5) = 2, and scaled(33000, 0.25) is 8250.
std::uint32_t scaled(double base, double factor) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(base * factor)));
}

dat::Frame some_frame(Prng& rng) {
  // Two coordinates in hundredths from 0 to 191.99, and a third from 0 to 39.99.
  const auto coord = [&] { return static_cast<float>(rng.below(19200)) / 100.0f; };
  dat::Frame f = writer::frame_at(coord(), coord(), static_cast<float>(rng.below(4000)) / 100.0f);
  return f;
}

// A mesh or setup id for ordinary placements (never a dense mesh).
std::uint32_t some_model(const WorldPlan& plan, Prng& rng) {
  // About 35 in a hundred placements take a setup; the rest take a mesh below the dense ones,
  // which keeps dense meshes out of ordinary landblocks.
  if (rng.chance(35)) return ids::setup(rng.between(1, plan.setups));
  return ids::mesh(rng.between(1, plan.meshes - plan.dense_meshes));
}

// The surface number placed where the first version places n: its replacement, if patched.
std::uint16_t in_use(const WorldPlan& plan, std::uint16_t n) {
  // Numbers past the table (unpatched plans and the added surfaces) and entries of 0 stay as they
  // are; for example, replacement[17] = 14003 places 14003 wherever 17 was placed.
  if (!plan.patch || n >= plan.patch->replacement.size()) return n;
  const std::uint16_t r = plan.patch->replacement[n];
  return r != 0 ? r : n;
}

std::uint16_t some_surface_number(const WorldPlan& plan, Prng& rng) {
  return in_use(plan, static_cast<std::uint16_t>(rng.between(1, plan.surfaces)));
}

writer::ArchiveFile mesh_file(const WorldPlan& plan, std::uint32_t i) {
  Prng rng = Prng::derive(plan.seed, stream_id(kMeshStream, i));
  std::vector<std::uint32_t> surfaces;
  // The dense meshes are the last dense_meshes indexes; at full scale these are 33001 to 33008 of
  // 33008.
  const bool dense = i > plan.meshes - plan.dense_meshes;
  const std::uint32_t count = rng.between(1, 6);
  for (std::uint32_t k = 0; k < count; ++k) {
    // A dense mesh names only dense surfaces, so placing it adds nothing outside the dense
    // landblock's surface set.
    const std::uint16_t n =
        dense ? in_use(plan, plan.dense_surfaces[rng.below(static_cast<std::uint32_t>(plan.dense_surfaces.size()))])
              : some_surface_number(plan, rng);
    surfaces.push_back(ids::surface(n));
  }
  writer::GfxObjDesc mesh = writer::simple_mesh(ids::mesh(i), std::move(surfaces));
  // Adds a varying number of extra vertices, keyed from 3 upward, with positions up to 9.99 and
  // UVs a tenth of them, so meshes differ in size.
  const std::uint32_t extra = rng.between(1, 17);
  for (std::uint32_t v = 0; v < extra; ++v) {
    const float x = static_cast<float>(rng.below(1000)) / 100.0f;
    const float y = static_cast<float>(rng.below(1000)) / 100.0f;
    mesh.vertex_array.vertices.emplace_back(
        static_cast<std::uint16_t>(3 + v),
        writer::make_vertex({x, y, 0.0f}, {0.0f, 0.0f, 1.0f}, {{x / 10.0f, y / 10.0f}}));
  }
  return {ids::mesh(i), writer::encode_gfx_obj(mesh), rng.chance(10), 0};
}

writer::ArchiveFile setup_file(const WorldPlan& plan, std::uint32_t i) {
  Prng rng = Prng::derive(plan.seed, stream_id(kSetupStream, i));
  std::vector<std::uint32_t> parts;
  const std::uint32_t count = rng.between(1, 6);
  for (std::uint32_t k = 0; k < count; ++k)
    parts.push_back(ids::mesh(rng.between(1, plan.meshes - plan.dense_meshes)));
  writer::SetupModelDesc setup = writer::simple_setup(ids::setup(i), std::move(parts));
  setup.spheres.push_back(common::Sphere{{0.0f, 0.0f, 1.0f}, 2.5f});
  return {ids::setup(i), writer::encode_setup_model(setup), false, 0};
}

// A retyped surface takes another type of its kind; a broken one names a texture list past
// the last.
void patch_surface(const WorldPlan& plan, std::uint32_t i, dat::Surface& surface) {
  const WorldPatch& patch = *plan.patch;
  // Added surfaces lie past the flag tables and are left as surface_file drew them.
  if (i >= patch.retyped.size()) return;
  // A separate patch stream leaves the surface's own draws, and so the first version's bytes,
  // unchanged.
  Prng rng = Prng::derive(plan.seed, stream_id(kPatchRecordStream, i));
  if (patch.retyped[i]) {
    static constexpr std::uint32_t kSolid[] = {0x1, 0x11, 0x41};
    static constexpr std::uint32_t kTextured[] = {0x2, 0x6, 0x12, 0x42, 0x4};
    // A solid surface keeps a solid type and a textured one a textured type. The loop redraws
    // until the type differs, and it always ends because each list holds more than one distinct
    // value.
    const bool solid = surface.color_value.has_value();
    const std::uint32_t* types = solid ? kSolid : kTextured;
    const std::uint32_t count = solid ? 3 : 5;
    std::uint32_t type = surface.surface_type;
    while (type == surface.surface_type) type = types[rng.below(count)];
    surface.surface_type = type;
  }
  // The id texture_lists + i lies past the last list written, so lookups of it miss; patched_plan
  // sets broken only for textured surfaces.
  if (patch.broken[i] && surface.texture_refs)
    surface.texture_refs->orig_texture_id = ids::texture_list(plan.texture_lists + i);
}

writer::ArchiveFile surface_file(const WorldPlan& plan, std::uint32_t i) {
  Prng rng = Prng::derive(plan.seed, stream_id(kSurfaceStream, i));
  dat::Surface surface;
  // This draw must stay the first of the stream, since patched_plan replays it to learn whether a
  // surface is solid.
  if (rng.chance(10)) {
    const Material& m = materials()[rng.below(static_cast<std::uint32_t>(materials().size()))];
    // An opaque colour with alpha in the top byte, then red, green and blue.
    const std::uint32_t colour = 0xFF000000u | (std::uint32_t{m.r} << 16) |
                                 (std::uint32_t{m.g} << 8) | m.b;
    // 0x1 appears twice, so it takes half of the solid surfaces, against a quarter each for the
    // other two.
    static constexpr std::uint32_t kSolidTypes[] = {0x1, 0x1, 0x11, 0x41};
    surface = writer::solid_surface(colour, kSolidTypes[rng.below(4)]);
  } else {
    // 0x2 appears twice, so it takes a third of the textured surfaces.
    static constexpr std::uint32_t kTexturedTypes[] = {0x2, 0x2, 0x6, 0x12, 0x42, 0x4};
    surface = writer::textured_surface(ids::texture_list(rng.between(1, plan.texture_lists)),
                                       kTexturedTypes[rng.below(6)]);
  }
  surface.translucency = 0;
  // 0x3F800000 is the IEEE bit pattern of the float 1.0.
  surface.luminosity = rng.chance(5) ? 0x3F800000u : 0;
  surface.diffuse = 0x3F800000u;
  // The patch is applied after every draw, so an unpatched plan writes exactly the first version's
  // record.
  if (plan.patch) patch_surface(plan, i, surface);
  return {ids::surface(i), writer::encode_surface(surface), false, 0};
}

writer::ArchiveFile list_file(const WorldPlan& plan, std::uint32_t i) {
  Prng rng = Prng::derive(plan.seed, stream_id(kListStream, i));
  dat::SurfaceTexture list;
  list.id = ids::texture_list(i);
  list.unknown_int = rng.below(4);
  list.unknown_byte = static_cast<std::uint8_t>(rng.below(2));
  const std::uint32_t count = rng.between(1, 3);
  for (std::uint32_t k = 0; k < count; ++k)
    list.textures.push_back(ids::texture(rng.between(1, plan.textures)));
  return {list.id, writer::encode_surface_texture(list), false, 0};
}

writer::ArchiveFile texture_file(const WorldPlan& plan, std::uint32_t i) {
  // All of a texture's draws live in texture_plan, so the same recipe can be rebuilt without the
  // archive.
  const TexturePlan tp = texture_plan(plan, i);
  dat::Texture t;
  t.id = ids::texture(i);
  t.width = static_cast<std::int32_t>(tp.recipe.width);
  t.height = static_cast<std::int32_t>(tp.recipe.height);
  t.format_raw = format_code(tp.recipe.kind);
  t.source_data = synth_source_data(tp.recipe);
  // Only P8 and Index16 textures get a palette id, as texture_plan leaves it 0 otherwise.
  if (tp.palette_id != 0) t.default_palette_id = tp.palette_id;
  return {t.id, writer::encode_texture(t), false, 0};
}

writer::ArchiveFile palette_file(const WorldPlan& plan, std::uint32_t i) {
  Prng rng = Prng::derive(plan.seed, stream_id(kPaletteStream, i));
  const Material& m = materials()[rng.below(static_cast<std::uint32_t>(materials().size()))];
  // Palettes 1 to p8_palettes hold 256 colours and the rest 4096; for example, the full standard
  // plan gives 450 and 50. P8 textures draw from the first group and Index16 from the second.
  const std::uint32_t count = i <= plan.p8_palettes ? 256 : 4096;
  dat::Palette p;
  p.id = ids::palette(i);
  p.colors = synth_palette(rng.next(), m, count);
  return {p.id, writer::encode_palette(p), true, 0};
}

dat::EnvCell make_cell(std::uint32_t id, Prng& rng) {
  dat::EnvCell cell;
  cell.id = id;
  cell.aux_word = rng.below(0x100);
  cell.aux_a = static_cast<std::uint16_t>(rng.below(0x400));
  cell.aux_b = static_cast<std::uint16_t>(rng.below(0x10));
  cell.position = some_frame(rng);
  const std::uint32_t portals = rng.below(5);
  for (std::uint32_t p = 0; p < portals; ++p) {
    // Other-cell numbers 0x100 to 0x127 fall within the at most 40 cells a landblock holds.
    cell.portals.push_back(dat::CellPortal{static_cast<std::uint16_t>(rng.below(4)),
                                           static_cast<std::uint16_t>(rng.below(32)),
                                           static_cast<std::uint16_t>(0x100 + rng.below(40)),
                                           static_cast<std::uint16_t>(rng.below(4))});
  }
  const std::uint32_t aux = rng.below(4);
  for (std::uint32_t a = 0; a < aux; ++a) cell.aux_values.push_back(static_cast<std::uint16_t>(rng.below(64)));
  return cell;
}

void add_stabs(dat::EnvCell& cell, std::vector<std::uint32_t> models, Prng& rng) {
  // With no models the flags stay untouched; otherwise bit 2 is set and each model gets its own
  // frame.
  if (models.empty()) return;
  cell.flags |= 2;
  for (const std::uint32_t m : models) cell.stabs.push_back(dat::env_cell::Stab{m, some_frame(rng)});
}

// The landblock's 0xFFFF file: its terrain, which the audit never reads.
std::vector<std::uint8_t> terrain_bytes(std::uint32_t id, Prng& rng) {
  // 252 bytes are filled eight at a time, the last chunk taking only four (248 to 251), and then
  // the first four bytes are overwritten with the id in host byte order.
  std::vector<std::uint8_t> bytes(252);
  for (std::size_t k = 0; k < bytes.size(); k += 8) {
    const std::uint64_t r = rng.next();
    for (std::size_t b = 0; b < 8 && k + b < bytes.size(); ++b) bytes[k + b] = static_cast<std::uint8_t>(r >> (8 * b));
  }
  std::memcpy(bytes.data(), &id, 4);
  return bytes;
}

// A sparse landblock: a few cells and no objects or buildings (the first draws of
// add_landblock, which make it).
bool sparse_landblock(const WorldPlan& plan, std::uint16_t key) {
  // Replays add_landblock's first draws on the same stream: cells, then objects, then the
  // buildings chance. That chance lines up only because objects == 0 leaves no draws between them,
  // so this must stay in step with add_landblock's draw order.
  Prng rng = Prng::derive(plan.seed, stream_id(kLandblockStream, key));
  const std::uint32_t cells = rng.below(41);
  const std::uint32_t objects = rng.below(11);
  return key != kDenseLandblock && cells >= 1 && cells <= 4 && objects == 0 && !rng.chance(30);
}

// `sparse`: an added landblock of a patched plan, a few cells without objects or buildings.
void add_landblock(const WorldPlan& plan, std::uint16_t key,
                   std::vector<writer::ArchiveFile>& out, bool sparse = false) {
  Prng rng = Prng::derive(plan.seed, stream_id(kLandblockStream, key));
  const std::uint32_t base = std::uint32_t{key} << 16;
  const bool dense = key == kDenseLandblock;
  // Sparse landblocks draw their cell count as 1 to 4 instead of 0 to 40, so their later draws
  // differ from those of an ordinary landblock.
  const std::uint32_t cells = dense ? 40 : sparse ? rng.between(1, 4) : rng.below(41);

  writer::LandblockInfoDesc info;
  // The info takes file 0xFFFE, the terrain 0xFFFF, and the cells number from 0x100.
  info.id = base | 0xFFFE;
  info.num_cells = cells;
  if (dense) {
    // Every dense mesh once: their surfaces are all among the dense surfaces.
    for (std::uint32_t m = plan.meshes - plan.dense_meshes + 1; m <= plan.meshes; ++m)
      info.objects.push_back(dat::Stab{ids::mesh(m), some_frame(rng)});
  } else if (!sparse) {
    const std::uint32_t objects = rng.below(11);
    for (std::uint32_t o = 0; o < objects; ++o)
      info.objects.push_back(dat::Stab{some_model(plan, rng), some_frame(rng)});
    if (rng.chance(30)) {
      const std::uint32_t buildings = rng.between(1, 3);
      for (std::uint32_t b = 0; b < buildings; ++b) {
        dat::BuildInfo building;
        building.model_id = some_model(plan, rng);
        building.frame = some_frame(rng);
        building.num_leaves = rng.below(8);
        const std::uint32_t portals = rng.below(3);
        for (std::uint32_t p = 0; p < portals; ++p) {
          dat::PortalInternal portal;
          portal.flags = static_cast<std::uint16_t>(rng.below(4));
          portal.other_cell_id = static_cast<std::uint16_t>(0x100 + rng.below(40));
          // Each stab list repeats one drawn index, 0 to 3 times.
          portal.stab_list.assign(rng.below(4), static_cast<std::uint16_t>(rng.below(16)));
          building.portals.push_back(std::move(portal));
        }
        info.buildings.push_back(std::move(building));
      }
    }
    // About one ordinary landblock in five gets a restriction table of 1 to 4 pairs keyed by its
    // own cell ids.
    if (rng.chance(20)) {
      info.pack_mask = 1;
      info.restriction_table.bucket_size = 8;
      const std::uint32_t pairs = rng.between(1, 4);
      for (std::uint32_t p = 0; p < pairs; ++p)
        info.restriction_table.pairs.emplace_back(base | (0x100 + rng.below(40)), rng.u32());
    }
  }
  out.push_back({info.id, writer::encode_landblock_info(info), false, 0});
  // The terrain is drawn after all of the info's draws, so it shifts whenever the info's draws
  // change.
  out.push_back({base | 0xFFFF, terrain_bytes(base | 0xFFFF, rng), false, 0});

  const auto& dense_list = plan.dense_surfaces;
  const auto dense_count = static_cast<std::uint32_t>(dense_list.size());
  for (std::uint32_t c = 0; c < cells; ++c) {
    const std::uint32_t id = base | (0x100 + c);
    // Each cell has its own stream keyed by its full id, so its contents do not depend on how many
    // draws the landblock made.
    Prng cell_rng = Prng::derive(plan.seed, stream_id(kCellStream, id));
    dat::EnvCell cell = make_cell(id, cell_rng);
    std::vector<std::uint32_t> stabs;
    if (dense) {
      // Cell c names the dense surfaces c, c + 40, c + 80, ... and repeats two of the
      // others, so the set has to drop duplicates.
      for (std::uint32_t k = c; k < dense_count; k += cells) cell.surfaces.push_back(in_use(plan, dense_list[k]));
      for (int r = 0; r < 2; ++r) cell.surfaces.push_back(in_use(plan, dense_list[cell_rng.below(dense_count)]));
      // Cells 0, 5, …, 35 each place one of the last dense_meshes meshes.
      if (c % 5 == 0) stabs.push_back(ids::mesh(plan.meshes - cell_rng.below(plan.dense_meshes)));
    } else {
      const std::uint32_t surfaces = cell_rng.between(1, 6);
      for (std::uint32_t s = 0; s < surfaces; ++s) cell.surfaces.push_back(some_surface_number(plan, cell_rng));
      if (cell_rng.chance(30)) {
        const std::uint32_t count = cell_rng.between(1, 3);
        for (std::uint32_t s = 0; s < count; ++s) stabs.push_back(some_model(plan, cell_rng));
      }
    }
    add_stabs(cell, std::move(stabs), cell_rng);
    // The third field is set for about one cell in ten.
    out.push_back({id, writer::encode_env_cell(cell), cell_rng.chance(10), 0});
  }
}

}  // namespace

std::optional<Scale> parse_scale(std::string_view name) {
  if (name == "quarter") return Scale::Quarter;
  if (name == "half") return Scale::Half;
  if (name == "full") return Scale::Full;
  return std::nullopt;
}

std::string_view scale_name(Scale scale) {
  switch (scale) {
    case Scale::Quarter: return "quarter";
    case Scale::Half: return "half";
    case Scale::Full: return "full";
  }
  // Reached only for a value outside the enumerators.
  return "full";
}

double scale_factor(Scale scale) {
  switch (scale) {
    case Scale::Quarter: return 0.25;
    case Scale::Half: return 0.5;
    case Scale::Full: return 1.0;
  }
  return 1.0;
}

std::optional<Kind> parse_kind(std::string_view name) {
  if (name == "standard") return Kind::Standard;
  if (name == "large-textures") return Kind::LargeTextures;
  return std::nullopt;
}

std::string_view kind_name(Kind kind) {
  return kind == Kind::LargeTextures ? "large-textures" : "standard";
}

WorldPlan plan_world(Scale scale, std::uint64_t seed, Kind kind) {
  const double f = scale_factor(scale);
  const bool large = kind == Kind::LargeTextures;
  WorldPlan plan;
  plan.scale = scale;
  plan.kind = kind;
  plan.seed = seed;
  plan.dense_meshes = 8;
  // The dense meshes come on top of the scaled count: 33008 at full scale, 8258 at quarter scale.
  plan.meshes = scaled(33000, f) + plan.dense_meshes;
  plan.setups = scaled(11000, f);
  plan.surfaces = scaled(large ? 3800 : 14000, f);
  plan.texture_lists = scaled(large ? 3300 : 12000, f);
  plan.textures = scaled(large ? 2900 : 9500, f);
  plan.palettes = scaled(large ? 150 : 500, f);
  // A tenth of the palettes (at least one) hold 4096 colours; for example, quarter large gives
  // scaled(150, 0.25) = 38, so 35 P8 palettes and 3 of 4096 colours.
  plan.p8_palettes = plan.palettes - std::max<std::uint32_t>(1, plan.palettes / 10);

  // About 600,000 cell-archive files at full size: 165 x 164 landblocks of 22 files on
  // average, the rectangle shrinking with the square root of the scale and always holding
  // the dense landblock.
  const double side = std::sqrt(f);
  // At quarter scale the side is 0.5, giving width lround(82.5) = 83 and height 82.
  const auto width = static_cast<std::uint32_t>(std::lround(165 * side));
  const auto height = static_cast<std::uint32_t>(std::lround(164 * side));
  // Centres the extent on the dense landblock's coordinate and clamps it within 0 to 255. At full
  // scale, x is 169 - 82 = 87 (max 91), so x0..x1 = 87..251; y is min(180 - 82, 92) = 92, so
  // y0..y1 = 92..255.
  const auto place = [](std::uint32_t centre, std::uint32_t extent) {
    const std::uint32_t lo = centre > extent / 2 ? centre - extent / 2 : 0;
    return std::min(lo, 256 - extent);
  };
  plan.x0 = place(kDenseLandblock >> 8, width);
  plan.x1 = plan.x0 + width - 1;
  plan.y0 = place(kDenseLandblock & 0xFF, height);
  plan.y1 = plan.y0 + height - 1;

  // The dense landblock's distinct surfaces: a partial shuffle of all surface numbers.
  Prng rng = Prng::derive(seed, stream_id(kPlanStream, 0));
  // 300 dense surfaces at full scale, 75 at quarter scale, but never more than the surfaces that
  // exist.
  const std::uint32_t dense = std::min(scaled(300, f), plan.surfaces);
  std::vector<std::uint16_t> all(plan.surfaces);
  std::iota(all.begin(), all.end(), std::uint16_t{1});
  // A partial Fisher–Yates shuffle: slot k swaps with a random slot from k to the end, so the
  // first dense slots form a sample without repeats.
  for (std::uint32_t k = 0; k < dense; ++k) std::swap(all[k], all[k + rng.below(plan.surfaces - k)]);
  plan.dense_surfaces.assign(all.begin(), all.begin() + dense);
  return plan;
}

WorldPlan patched_plan(Scale scale, std::uint64_t seed) {
  // Only the standard kind is patched.
  WorldPlan plan = plan_world(scale, seed);
  WorldPatch patch;
  // About one in a hundred of each: surfaces retyped, broken (textured ones only) or
  // replaced; textures repainted two in a hundred, as only about half of them are drawn by a
  // surface an audit finds.
  patch.repainted.assign(plan.textures + 1, false);
  for (std::uint32_t i = 1; i <= plan.textures; ++i)
    patch.repainted[i] = Prng::derive(seed, stream_id(kPatchTextureStream, i)).chance(2);
  patch.retyped.assign(plan.surfaces + 1, false);
  patch.broken.assign(plan.surfaces + 1, false);
  patch.replacement.assign(plan.surfaces + 1, 0);
  for (std::uint32_t i = 1; i <= plan.surfaces; ++i) {
    Prng rng = Prng::derive(seed, stream_id(kPatchSurfaceStream, i));
    // The surface's own first draw says whether it is solid (see surface_file).
    const bool solid = Prng::derive(seed, stream_id(kSurfaceStream, i)).chance(10);
    // One draw in a hundred for each change, so a surface gets at most one of them.
    switch (rng.below(100)) {
      case 0: patch.retyped[i] = true; break;
      case 1: patch.broken[i] = !solid; break;
      case 2:
        // Replacements are numbered on from the last surface (14001, 14002, … at full scale), and
        // portal_files writes them as ordinary surfaces.
        patch.replacement[i] = static_cast<std::uint16_t>(plan.surfaces + ++patch.added_surfaces);
        break;
      default: break;
    }
  }

  // A few landblocks removed from the rectangle and as many added in the column beside it,
  // all sparse ones: every surface of a landblock changes its usage when the landblock comes
  // or goes, and an ordinary one carries a hundred or more.
  Prng rng = Prng::derive(seed, stream_id(kPatchLandblockStream, 0));
  // Full scale changes 6 landblocks, half 3 and quarter 2.
  const std::uint32_t changed = scaled(6, scale_factor(scale));
  const std::uint32_t width = plan.x1 - plan.x0 + 1, height = plan.y1 - plan.y0 + 1;
  // Draws keys in the rectangle until enough distinct sparse ones are found.
  while (patch.removed_landblocks.size() < changed) {
    const auto key = static_cast<std::uint16_t>(((plan.x0 + rng.below(width)) << 8) |
                                                (plan.y0 + rng.below(height)));
    if (sparse_landblock(plan, key) &&
        std::find(patch.removed_landblocks.begin(), patch.removed_landblocks.end(), key) ==
            patch.removed_landblocks.end())
      patch.removed_landblocks.push_back(key);
  }
  // The column just right of the rectangle, or the one left of it when x1 is 255; at full scale
  // this is 252.
  const std::uint32_t column = plan.x1 < 255 ? plan.x1 + 1 : plan.x0 - 1;
  while (patch.added_landblocks.size() < changed) {
    const auto key = static_cast<std::uint16_t>((column << 8) | (plan.y0 + rng.below(height)));
    if (std::find(patch.added_landblocks.begin(), patch.added_landblocks.end(), key) ==
        patch.added_landblocks.end())
      patch.added_landblocks.push_back(key);
  }
  // Sorted so cell_files can binary_search the removed list.
  std::sort(patch.removed_landblocks.begin(), patch.removed_landblocks.end());
  std::sort(patch.added_landblocks.begin(), patch.added_landblocks.end());
  plan.patch = std::move(patch);
  return plan;
}

TexturePlan texture_plan(const WorldPlan& plan, std::uint32_t index) {
  Prng rng = Prng::derive(plan.seed, stream_id(kTextureStream, index));
  TexturePlan tp;
  tp.recipe.material = materials()[rng.below(static_cast<std::uint32_t>(materials().size()))];
  tp.recipe.seed = rng.next();
  // Standard: DXT1 45%, DXT5 30%, DXT3 5%, then 512-pixel DXT1 4%, DXT5 3%, DXT3 1%, raw 7%, P8
  // 3%, Index16 2%. Large: 38, 22, 8, then 12, 10, 4, then 3, 2, 1.
  const std::uint32_t roll = rng.below(100);
  static constexpr TexKind kRaw[] = {TexKind::R8G8B8, TexKind::A8R8G8B8, TexKind::B8G8R8,
                                     TexKind::A8, TexKind::L8};
  std::uint32_t side = 256;
  if (plan.kind == Kind::LargeTextures) {
    // Nearly all DXT, a quarter of them 512 x 512 (four times the pixels); a few others.
    if (roll < 38) tp.recipe.kind = TexKind::Dxt1;
    else if (roll < 60) tp.recipe.kind = TexKind::Dxt5;
    else if (roll < 68) tp.recipe.kind = TexKind::Dxt3;
    else if (roll < 80) { tp.recipe.kind = TexKind::Dxt1; side = 512; }
    else if (roll < 90) { tp.recipe.kind = TexKind::Dxt5; side = 512; }
    else if (roll < 94) { tp.recipe.kind = TexKind::Dxt3; side = 512; }
    else if (roll < 97) tp.recipe.kind = kRaw[rng.below(5)];
    else if (roll < 99) tp.recipe.kind = TexKind::P8;
    else tp.recipe.kind = TexKind::Index16;
  } else if (roll < 45) tp.recipe.kind = TexKind::Dxt1;
  else if (roll < 75) tp.recipe.kind = TexKind::Dxt5;
  else if (roll < 80) tp.recipe.kind = TexKind::Dxt3;
  else if (roll < 84) { tp.recipe.kind = TexKind::Dxt1; side = 512; }
  else if (roll < 87) { tp.recipe.kind = TexKind::Dxt5; side = 512; }
  else if (roll < 88) { tp.recipe.kind = TexKind::Dxt3; side = 512; }
  else if (roll < 95) tp.recipe.kind = kRaw[rng.below(5)];
  else if (roll < 98) tp.recipe.kind = TexKind::P8;
  else tp.recipe.kind = TexKind::Index16;
  tp.recipe.width = side;
  tp.recipe.height = side;
  if (tp.recipe.kind == TexKind::P8) tp.palette_id = ids::palette(rng.between(1, plan.p8_palettes));
  if (tp.recipe.kind == TexKind::Index16)
    tp.palette_id = ids::palette(rng.between(plan.p8_palettes + 1, plan.palettes));
  // The XOR comes after every draw, so a repainted texture keeps its kind, size and palette and
  // changes only its pixels.
  if (plan.patch && index < plan.patch->repainted.size() && plan.patch->repainted[index])
    tp.recipe.seed ^= kRepaint;
  return tp;
}

std::vector<writer::ArchiveFile> portal_files(const WorldPlan& plan) {
  std::vector<writer::ArchiveFile> files;
  // The reserve leaves out the added surfaces, which only patched plans have.
  files.reserve(std::size_t{plan.meshes} + plan.setups + plan.surfaces + plan.texture_lists +
                plan.textures + plan.palettes);
  for (std::uint32_t i = 1; i <= plan.meshes; ++i) files.push_back(mesh_file(plan, i));
  for (std::uint32_t i = 1; i <= plan.setups; ++i) files.push_back(setup_file(plan, i));
  for (std::uint32_t i = 1; i <= plan.palettes; ++i) files.push_back(palette_file(plan, i));
  for (std::uint32_t i = 1; i <= plan.texture_lists; ++i) files.push_back(list_file(plan, i));
  for (std::uint32_t i = 1; i <= plan.textures; ++i) files.push_back(texture_file(plan, i));
  const std::uint32_t surfaces = plan.surfaces + (plan.patch ? plan.patch->added_surfaces : 0);
  // Surfaces come last, the added ones following the originals.
  for (std::uint32_t i = 1; i <= surfaces; ++i) files.push_back(surface_file(plan, i));
  return files;
}

std::vector<writer::ArchiveFile> cell_files(const WorldPlan& plan) {
  std::vector<writer::ArchiveFile> files;
  // 23 files per landblock of room, against the 22 expected on average.
  files.reserve(std::size_t{plan.x1 - plan.x0 + 1} * (plan.y1 - plan.y0 + 1) * 23);
  const auto removed = [&plan](std::uint16_t key) {
    return plan.patch && std::binary_search(plan.patch->removed_landblocks.begin(),
                                            plan.patch->removed_landblocks.end(), key);
  };
  for (std::uint32_t x = plan.x0; x <= plan.x1; ++x) {
    for (std::uint32_t y = plan.y0; y <= plan.y1; ++y) {
      const auto key = static_cast<std::uint16_t>((x << 8) | y);
      // Files follow the rectangle column by column; the added landblocks are appended after it.
      if (!removed(key)) add_landblock(plan, key, files);
    }
  }
  if (plan.patch)
    for (const std::uint16_t key : plan.patch->added_landblocks)
      add_landblock(plan, key, files, true);
  return files;
}

std::vector<writer::ArchiveFile> chain_files() {
  std::vector<writer::ArchiveFile> files;
  // Four 1 MiB files with ids 1 to 4, always drawn from kWorldSeed whatever the plan.
  for (std::uint32_t i = 1; i <= 4; ++i) {
    Prng rng = Prng::derive(kWorldSeed, stream_id(kChainStream, i));
    std::vector<std::uint8_t> data(std::size_t{1} << 20);
    for (std::size_t k = 0; k < data.size(); k += 8) {
      const std::uint64_t r = rng.next();
      std::memcpy(&data[k], &r, 8);
    }
    files.push_back({i, std::move(data), false, 0});
  }
  return files;
}

}  // namespace bench
