// Writes the seed corpus of every fuzz target, built with the writer library: well-formed
// records and archives that reach each reader's main paths, so that mutations start from
// inputs that get past the first few fields.
//
// Usage: qv_fuzz_seeds <directory>; writes <directory>/<target>/<seed> and replaces what
// was there.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/small_world.hpp"
#include "tests/support/records.hpp"
#include "writer/archive_builder.hpp"
#include "writer/archive_image.hpp"
#include "writer/bsp_tree.hpp"
#include "writer/byte_writer.hpp"
#include "writer/cell_records.hpp"
#include "writer/dxt_encoder.hpp"
#include "writer/graphics_records.hpp"
#include "writer/lrs.hpp"
#include "writer/model_records.hpp"
#include "writer/texture_records.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
namespace fc = dat::format_code;

// Collects seeds under one root directory, with one subdirectory per fuzz target. A write failure
// is reported and remembered, and later seeds are still written.
class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  void add(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    // A failure does not stop the run; main turns ok() into the exit status after every seed has
    // been tried.
    if (!writer::write_file(dir / name, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }

 private:
  fs::path root_;
  bool ok_ = true;
};

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A gradient image, so that textures and statistics see varied pixels.
Bytes gradient_rgba(std::uint32_t width, std::uint32_t height) {
  // Four bytes per pixel in row order, width * height pixels in all.
  Bytes px;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Spreads 0 to 255 across each row. With width 1 the divisor becomes 1, so the single column
      // is 0. For width 8, x = 3 gives 3 * 255 / 7 = 109.
      px.push_back(static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)));
      px.push_back(static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)));
      // The sum times 16 wraps past 255 through the cast, so the third channel repeats every 16
      // steps of x + y.
      px.push_back(static_cast<std::uint8_t>((x + y) * 16));
      px.push_back(static_cast<std::uint8_t>(255 - x * 8));
    }
  }
  return px;
}

// Every stab sits at the frame (x, 1, 2), so stabs differ only in id and x.
dat::Stab stab(std::uint32_t id, float x) { return dat::Stab{id, writer::frame_at(x, 1, 2)}; }

Bytes landblock_info(bool with_table) {
  writer::LandblockInfoDesc d;
  d.id = 0xA9B4FFFE;
  d.num_cells = 3;
  d.objects = {stab(0x02000001, 1), stab(0x01000002, 2)};
  dat::BuildInfo b;
  b.model_id = 0x01000003;
  b.frame = writer::frame_at(3, 4, 5);
  b.num_leaves = 2;
  b.portals.push_back(dat::PortalInternal{1, 0x0100, 2, {7, 8, 9}});  // odd: padded
  b.portals.push_back(dat::PortalInternal{0, 0x0101, 3, {4, 5}});
  d.buildings.push_back(std::move(b));
  // Only this variant sets a pack mask and a restriction table. Key 1 appears twice among the
  // pairs, so the reader's handling of a repeated key is reached.
  if (with_table) {
    d.pack_mask = 1;
    d.restriction_table.bucket_size = 8;
    d.restriction_table.pairs = {{1, 10}, {2, 20}, {1, 30}};
  }
  return writer::encode_landblock_info(d);
}

// The seeds call this with flags 0xA and 0, and nothing else varies, so the two env_cell seeds
// differ only in flags.
Bytes env_cell(std::uint32_t flags) {
  dat::EnvCell c;
  c.id = 0xA9B40100;
  c.flags = flags;
  c.surfaces = {0x0123, 0x0456, 0};
  c.position = writer::frame_at(10, 20, 30);
  c.portals = {dat::CellPortal{1, 2, 0x0101, 4}};
  c.aux_values = {5, 6, 7};
  c.stabs = {dat::env_cell::Stab{0x01000010, writer::frame_at(1, 1, 1)},
             dat::env_cell::Stab{0x02000011, writer::frame_at(2, 2, 2)}};
  c.trailer = 0xDEADBEEF;
  return writer::encode_env_cell(c);
}

Bytes setup_model(bool rich) {
  writer::SetupModelDesc s = writer::simple_setup(0x02000001, {0x01000002, 0x01000003});
  // The rich variant sets flags 0x3 and fills every list and map below; the simple variant keeps
  // simple_setup's output untouched.
  if (rich) {
    s.flags = 0x3;
    s.parent_indices = {0xFFFFFFFF, 0};
    s.part_scales = {{1, 1, 1}, {2, 2, 2}};
    s.location_map_1 = {{1, dat::LocationType{0, writer::frame_at(1, 2, 3)}}};
    s.location_map_2 = {{2, dat::LocationType{1, writer::frame_at(4, 5, 6)}}};
    dat::PlacementType p;
    // One hook of each type from 0 to 26, 27 in all, each given its type as its second argument
    // too.
    for (std::uint32_t type = 0; type <= 26; ++type) p.hooks.push_back(writer::make_hook(type, type));
    p.hooks.push_back(writer::make_type5_hook(9, 7, 0x9234, 0x5678));  // the long form
    s.placements.emplace_back(1, std::move(p));
    s.cyl_spheres = {dat::CylSphere{{1, 2, 3}, 4, 5}};
    s.spheres = {common::Sphere{{1, 1, 1}, 2}};
    s.scalars = {1, 2, 3, 4};
    s.lights = {{3, dat::LightInfo{writer::frame_at(0, 0, 9), 0xFFFFFFFF, 1, 2, 3}}};
    s.optional_ids = {0, 0x01000005, 0, 7, 0};
  }
  return writer::encode_setup_model(s);
}

// One tree that uses every node form of `kind`.
Bytes bsp_seed(dat::BspTreeKind kind) {
  namespace bsp = writer::bsp;
  // The root takes both children. Its negative child is a node whose code takes only a negative
  // child, and that child is a portal over two leaves, so leaf, portal and two internal codes all
  // appear.
  dat::BspNode tree = bsp::internal(
      dat::bsp_code::BPIN, bsp::small_tree({1, 2, 3}),
      bsp::internal(dat::bsp_code::BpnN, std::nullopt,
                    bsp::portal(bsp::leaf(4, 1, {5}), bsp::leaf(6), {7}, {dat::PortalPoly{1, 2}})),
      {8, 9});
  writer::ByteWriter w;
  // A leading kind byte comes before the tree, which is how the one bsp target receives all three
  // kinds.
  w.u8(static_cast<std::uint8_t>(kind));
  const Bytes body = bsp::encode_tree(tree, kind);
  w.bytes(body);
  return w.take();
}

// The to_rgba8 target's layout: width, height, format selector, flags, palette, data.
Bytes conversion_seed(std::int32_t width, std::int32_t height, std::uint8_t selector,
                      std::uint8_t flags, std::uint16_t colours, const Bytes& data) {
  writer::ByteWriter w;
  w.i32(width).i32(height).u8(selector).u8(flags);
  // Flag bit 0 inserts a u32 id before the colour count; the p8, index16 and p8-fetch-fails seeds
  // set it.
  if (flags & 1) w.u32(0x04000001);
  w.u16(colours);
  // Opaque entries whose colour steps by 0x010203 per index, so entry 2 is 0xFF020406.
  for (std::uint16_t i = 0; i < colours; ++i) w.u32(0xFF000000u | (i * 0x010203u));
  w.bytes(data);
  return w.take();
}

Bytes stats_seed(std::uint32_t width, std::uint32_t height, std::uint32_t surface_type,
                 const Bytes& rgba) {
  writer::ByteWriter w;
  // Width, height and surface_type as u32, then the raw pixels with no length of their own.
  w.u32(width).u32(height).u32(surface_type).bytes(rgba);
  return w.take();
}

Bytes floats(std::initializer_list<std::uint32_t> bit_patterns) {
  writer::ByteWriter w;
  for (const auto bits : bit_patterns) w.u32(bits);
  return w.take();
}

// Ids count up from 0x08000000, and the files at i % 3 == 1 are compressed. Three files therefore
// give one compressed file, and seventy give 23.
std::vector<writer::ArchiveFile> archive_files(std::size_t count) {
  std::vector<writer::ArchiveFile> files;
  for (std::size_t i = 0; i < count; ++i) {
    writer::ArchiveFile f;
    f.id = 0x08000000 + static_cast<std::uint32_t>(i);
    f.data = writer::encode_surface(writer::solid_surface(0xFF102030 + static_cast<std::uint32_t>(i)));
    f.compress = i % 3 == 1;
    files.push_back(std::move(f));
  }
  return files;
}

void write_all(Corpus& c) {
  // Archives: a single leaf with plain and compressed files over chains of several blocks,
  // and a directory of two levels.
  {
    auto files = archive_files(3);
    files.push_back({0x01000001, writer::encode_gfx_obj(writer::simple_mesh(0x01000001, {1, 2})), true, 0});
    // A 64-byte block forces each file across several blocks.
    c.add("archive", "leaf", writer::build_archive(files, {.block_size = 64, .trim_last_block = true}));
    c.add("archive", "two-levels",
          writer::build_archive(archive_files(70), {.block_size = 256, .trim_last_block = true}));
    writer::ArchiveImage tiny(32);
    c.add("archive", "empty", std::move(tiny).bytes());
  }

  c.add("lrs", "text", writer::compress_lrs(text_bytes("abcabcabcabc the quick brown fox abcabc")));
  c.add("lrs", "run", writer::compress_lrs(Bytes(300, 0x41)));
  c.add("lrs", "record", writer::compress_lrs(landblock_info(true)));
  // Two bytes, fewer than the four-byte length header, which decompress_lrs returns unchanged.
  c.add("lrs", "short", {0xAB, 0xCD});

  c.add("landblock_info", "plain", landblock_info(false));
  c.add("landblock_info", "restrictions", landblock_info(true));

  c.add("env_cell", "stabs-trailer", env_cell(0xA));
  c.add("env_cell", "plain", env_cell(0));

  {
    writer::GfxObjDesc mesh = writer::simple_mesh(0x01000001, {0x08000001, 0x08000002});
    c.add("gfx_obj", "simple", writer::encode_gfx_obj(mesh));
    // Flag 0x8, a linked id and one more vertex make the linked variant. mesh is reused, so it
    // keeps the simple seed's surfaces.
    mesh.flags |= 0x8;
    mesh.linked_id = 0x01000009;
    mesh.vertex_array.vertices.push_back(
        {7, writer::make_vertex({1, 2, 3}, {0, 0, 1}, {{0.5f, 0.25f}, {1, 1}})});
    c.add("gfx_obj", "linked", writer::encode_gfx_obj(mesh));
    writer::GfxObjDesc bare;
    // A default description with only the vertex type set.
    bare.vertex_array.vertex_type = 2;
    c.add("gfx_obj", "bare", writer::encode_gfx_obj(bare));
  }

  c.add("bsp", "drawing", bsp_seed(dat::BspTreeKind::Drawing));
  c.add("bsp", "physics", bsp_seed(dat::BspTreeKind::Physics));
  c.add("bsp", "cell", bsp_seed(dat::BspTreeKind::Cell));
  {
    writer::ByteWriter w;
    w.u8(1).bytes(writer::bsp::encode_chain(dat::BspTreeKind::Physics, 40));
    c.add("bsp", "chain", w.take());
  }

  c.add("setup_model", "simple", setup_model(false));
  c.add("setup_model", "rich", setup_model(true));

  c.add("surface", "solid", writer::encode_surface(writer::solid_surface(0x80FF2010)));
  c.add("surface", "textured", writer::encode_surface(writer::textured_surface(0x05000001, 0x14)));

  c.add("surface_texture", "three",
        writer::encode_surface_texture(dat::SurfaceTexture{0x05000001, 1, 2, {0x06000001, 0x06000002, 0x06000003}}));
  c.add("surface_texture", "empty", writer::encode_surface_texture(dat::SurfaceTexture{0x05000002, 0, 0, {}}));

  const Bytes rgba = gradient_rgba(8, 8);
  c.add("texture", "dxt1", test_support::texture_bytes(fc::Dxt1, 8, 8, writer::encode_dxt1(rgba, 8, 8), std::nullopt, 0x05000001));
  // A 4 x 2 P8 texture of eight one-byte indices. The palette seed below has the same id
  // 0x04000001 and four entries, enough for indices 0 to 3.
  c.add("texture", "p8", test_support::texture_bytes(fc::P8, 4, 2, Bytes{0, 1, 2, 3, 3, 2, 1, 0}, 0x04000001, 0x05000001));
  // Three bytes per pixel, so 2 x 2 pixels need 12.
  c.add("texture", "r8g8b8", test_support::texture_bytes(fc::R8G8B8, 2, 2, Bytes(12, 0x7F), std::nullopt, 0x05000001));

  c.add("palette", "four", writer::encode_palette(dat::Palette{0x04000001, {0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0}}));

  // Conversion seeds: selectors index the target's table of known codes.
  enum Selector : std::uint8_t { R8G8B8 = 1, A8R8G8B8 = 2, A8 = 5, P8 = 6, Index16 = 7, B8G8R8 = 8, L8 = 9, Dxt1 = 10, Dxt3 = 11, Dxt5 = 12 };
  c.add("to_rgba8", "r8g8b8", conversion_seed(4, 4, R8G8B8, 0, 0, Bytes(48, 0x30)));
  // The 8 x 8 gradient is 256 bytes, more than the 32 bytes a 4 x 2 A8R8G8B8 image takes.
  c.add("to_rgba8", "a8r8g8b8", conversion_seed(4, 2, A8R8G8B8, 0, 0, rgba));
  c.add("to_rgba8", "a8", conversion_seed(3, 3, A8, 0, 0, Bytes(9, 0x80)));
  c.add("to_rgba8", "b8g8r8", conversion_seed(2, 2, B8G8R8, 0, 0, Bytes(12, 0x11)));
  c.add("to_rgba8", "l8", conversion_seed(2, 2, L8, 0, 0, Bytes{1, 2, 3, 4}));
  // Four palette colours for indices 0 to 3, with flag bit 0 set so that the id precedes them.
  c.add("to_rgba8", "p8", conversion_seed(4, 2, P8, 1, 4, Bytes{0, 1, 2, 3, 3, 2, 1, 0}));
  // Two pixels of two bytes each over a three-colour palette.
  c.add("to_rgba8", "index16", conversion_seed(2, 1, Index16, 1, 3, Bytes{1, 0, 2, 0}));
  c.add("to_rgba8", "p8-fetch-fails", conversion_seed(1, 1, P8, 3, 0, Bytes{0}));
  c.add("to_rgba8", "dxt1", conversion_seed(8, 8, Dxt1, 0, 0, writer::encode_dxt1(rgba, 8, 8)));
  // 5 x 3 is not a multiple of the 4 x 4 block size, and the encoder is asked for its three-colour
  // mode.
  c.add("to_rgba8", "dxt1-odd", conversion_seed(5, 3, Dxt1, 0, 0, writer::encode_dxt1(gradient_rgba(5, 3), 5, 3, writer::Dxt1Mode::ThreeColour)));
  c.add("to_rgba8", "dxt3", conversion_seed(8, 8, Dxt3, 0, 0, writer::encode_dxt3(rgba, 8, 8)));
  c.add("to_rgba8", "dxt5", conversion_seed(8, 8, Dxt5, 0, 0, writer::encode_dxt5(rgba, 8, 8)));
  // A negative width with no data at all.
  c.add("to_rgba8", "negative", conversion_seed(-1, 2, R8G8B8, 0, 0, {}));

  // 64 pixels stay below kTabulateFrom, so compute_stats takes the direct second pass;
  // surface_type 0x4 sets the flag that rule 3 reads.
  c.add("surface_stats", "gradient", stats_seed(8, 8, 0x4, rgba));
  // One pixel with surface_type 0x40, the flag the lava rule needs; with a single pixel, the
  // variance and every deviation come out exactly zero.
  c.add("surface_stats", "lava", stats_seed(1, 1, 0x40, Bytes{200, 40, 30, 255}));
  c.add("surface_stats", "water", stats_seed(1, 1, 0x10, Bytes{30, 60, 160, 255}));
  // One black and one white pixel give means of 0.5 and a deviation of 0.5 per channel, with no
  // flag bits set.
  c.add("surface_stats", "two-pixels", stats_seed(2, 1, 0, Bytes{0, 0, 0, 255, 255, 255, 255, 255}));

  c.add("format_f32", "cases",
        floats({0x42800000, 0x41480000, 0x3D4CCCCD, 0x358637BD, 0x5511B0B5, 0x348637BD, 0x7F7FFFFF,
                0x00000000, 0x80000000, 0x7F800000, 0x7FC00000, 0x00000001, 0x3DCCCCCD, 0x5368D4A5}));

  // Each key string becomes a file named by its index, key-0 to key-8.
  int k = 0;
  for (const char* key : {"0xA9B4", "A9B4FFFF", "+a9b4", "0X0xA9B4", "0x0xA9B4", "100000000Z",
                          "00000000A9B4", "0x", "-1"}) {
    c.add("landblock_key", "key-" + std::to_string(k++), text_bytes(key));
  }
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty vector, so callers here see no error.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A small world in the world generator's terms (see small_world.cpp): every kind of record
// once, well formed, each followed by its "no damage" byte.
Bytes clean_world_program() {
  // Every record ends with kIntact, the generator's "no damage" byte. The DXT1 record's byte
  // follows its pixels on the next line, and the last request carries none.
  writer::ByteWriter w;
  constexpr std::uint8_t kIntact = 2;
  w.u8(0).u8(0x01).u8(1).u32(0x1).u32(0xFF8040C0).u8(kIntact);    // solid surface 0x08000002
  w.u8(0).u8(0x00).u8(0).u32(0x2).u8(0x00).u8(kIntact);           // textured 0x08000001
  w.u8(1).u8(0x00).u8(1).u8(0x00).u8(kIntact);                    // list 0x05000001
  w.u8(2).u8(0x00).u8(4).u8(0x3F).u8(0x00);                       // DXT1 8 x 8 0x06000001
  w.bytes(gradient_rgba(8, 8)).u8(kIntact);
  w.u8(2).u8(0x02).u8(2).u8(0x09).u8(0x00).bytes(Bytes(16, 3)).u8(kIntact);  // P8 2 x 2 0x06000003
  w.u8(3).u8(0x00).u8(3).u32(0xFF102030).u32(0xFF405060).u32(0xFF708090).u32(0xFFA0B0C0).u8(kIntact);
  w.u8(0).u8(0x02).u8(0).u32(0x4).u8(0x02).u8(kIntact);           // textured 0x08000003
  w.u8(1).u8(0x02).u8(1).u8(0x02).u8(kIntact);                    // list 0x05000003
  w.u8(4).u8(0x00).u8(2).u8(0x00).u8(0x01).u8(kIntact);           // mesh 0x01000001
  w.u8(4).u8(0x01).u8(2).u8(0x02).u8(0x05).u8(kIntact);           // mesh 0x01000002, a missing surface
  w.u8(5).u8(0x00).u8(2).u8(0x00).u8(0x01).u8(kIntact);           // setup 0x02000001
  w.u8(6).u8(0).u8(2).u8(1).u8(1).u8(0x00).u8(0).u8(0x01).u8(0).u8(0x00).u8(kIntact);  // 0x0101
  w.u8(7).u8(0).u8(0).u8(2).u8(0x00).u8(0x02).u8(1).u8(0).u8(0x01).u8(kIntact);  // cell 0x01010100
  w.u8(7).u8(1).u8(3).u8(1).u8(0x01).u8(0).u8(kIntact);           // a cell of 0x08A0, no record
  w.u8(6).u8(1).u8(1).u8(0).u8(0).u8(0x07).u8(kIntact);           // 0x0102: a missing mesh
  w.u8(8).u8(2);                                                  // 0x0201 asked for, empty
  return w.take();
}

// Bytes of fixed-seed noise: generator programs that reach odd corners.
Bytes noise(std::uint64_t state, std::size_t size) {
  // A xorshift generator with shifts 13, 7 and 17 that keeps bits 24 to 31 of each state, so the
  // same starting state always gives the same bytes.
  Bytes out(size);
  for (auto& b : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

// The world targets' seeds: generator programs, a database written from some of them,
// landblock lists and corrections files.
void write_world_seeds(Corpus& c) {
  std::vector<Bytes> programs = {clean_world_program()};
  // Six noise programs of 80 to 480 bytes, each starting from its own multiple of the constant.
  for (std::uint64_t k = 1; k <= 6; ++k) programs.push_back(noise(0x9E3779B97F4A7C15ull * k, 80 * k));
  for (std::size_t i = 0; i < programs.size(); ++i) {
    c.add("world_vs_tool", "world-" + std::to_string(i), programs[i]);
    // Only programs 0, 1 and 2 are built into worlds; the later noise programs are seeds for
    // world_vs_tool alone.
    if (i > 2) continue;
    fuzz::Input in(programs[i].data(), programs[i].size());
    const auto run = fuzz::run_world(fuzz::make_world(in));
    // A world that does not open here is fatal, because the database seeds below are read from it.
    if (!run) {
      std::fprintf(stderr, "the world of program %zu does not open\n", i);
      std::exit(1);
    }
    if (i == 0) c.add("world_db", "world-0", read_file(run->database));
    // The same database in 1 KiB pages: a sixteenth of the bytes to mutate, the same rows.
    sqlite3* db = nullptr;
    // The page size takes effect through VACUUM, which rebuilds the file in place, so
    // run->database itself now holds the small-page form.
    const bool small = sqlite3_open(run->database.c_str(), &db) == SQLITE_OK &&
                       sqlite3_exec(db, "PRAGMA page_size = 1024; VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!small) {
      std::fprintf(stderr, "cannot rewrite %s in small pages\n", run->database.c_str());
      std::exit(1);
    }
    c.add("world_db", "world-" + std::to_string(i) + "-small", read_file(run->database));
    // Only world 0 gets the damaged copies below.
    if (i != 0) continue;
    // Values of the wrong type or range, and a view for a table: the reader's checks.
    const Bytes small_bytes = read_file(run->database);
    int damaged = 0;
    for (const char* damage : {
             "UPDATE surface SET width = 'wide' WHERE category IS NOT NULL",
             "UPDATE surface SET width = -5 WHERE category IS NOT NULL",
             "UPDATE surface SET category = '__proto__' WHERE category IS NOT NULL",
             "UPDATE landblock SET cells = 1.5",
             "UPDATE surface SET luminance = x'00'",
             "ALTER TABLE problem RENAME TO problem_rows; CREATE VIEW problem AS SELECT * FROM problem_rows",
         }) {
      // One copy path serves every damage: each copy is written fresh from small_bytes and removed
      // once its seed is taken.
      const std::string copy = run->database.string() + ".damaged";
      std::FILE* f = std::fopen(copy.c_str(), "wb");
      const bool written = f != nullptr && std::fwrite(small_bytes.data(), 1, small_bytes.size(), f) == small_bytes.size();
      if (f != nullptr) std::fclose(f);
      // The tables are STRICT, so a value of another type needs a copy whose tables are not, as
      // a hand-made file may be: the schema loosened first, the damage done on a new connection.
      const auto exec = [&](const char* sql) {
        sqlite3* d = nullptr;
        const bool ok = sqlite3_open(copy.c_str(), &d) == SQLITE_OK &&
                        sqlite3_exec(d, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        // A failing close counts as failure too, so a connection that does not close cleanly fails
        // the step.
        return sqlite3_close(d) == SQLITE_OK && ok;
      };
      // The three replace calls strip STRICT whichever way it is combined with WITHOUT ROWID, so
      // the damage that follows can store values of the wrong type.
      const bool done =
          written &&
          exec("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
               "replace(replace(replace(sql, ') STRICT, WITHOUT ROWID', ') WITHOUT ROWID'), "
               "'WITHOUT ROWID, STRICT', 'WITHOUT ROWID'), ') STRICT', ')') WHERE type = 'table'") &&
          exec(damage);
      if (!done) {
        std::fprintf(stderr, "cannot damage a copy of %s: %s\n", run->database.c_str(), damage);
        std::exit(1);
      }
      // Named in the order of the damage list, world-0-typed-0 to world-0-typed-5.
      c.add("world_db", "world-0-typed-" + std::to_string(damaged++), read_file(copy));
      std::remove(copy.c_str());
    }
  }

  int k = 0;
  for (const char* list : {"all", "0x0101", "A9B4,0100-0110,0x0101", "12345", "0-F,8-20,FFFF",
                           "1-2,3,0x10000-0x1FFFF", "FFFF-0", "1,,2", "0x-1", "+7-0x0000000A"}) {
    // Each list becomes a file, list-0 to list-9.
    c.add("landblock_list", "list-" + std::to_string(k++), text_bytes(list));
  }

  k = 0;
  // Each corrections text becomes a file from file-0 upward; the last text is cut short, leaving
  // its JSON unterminated.
  for (const char* file : {
           R"({"corrections": [{"did": "0x08000123", "category": "Stone", "note": "a wall"}, )"
           R"({"did": "0x0800ABCD", "category": "Water", "fingerprint": "0123456789abcdef0123456789abcdef", "surface_type": 18}]})",
           R"({"corrections": []})",
           R"({"corrections": [{"did": "0x08000001", "category": "Lava", "note": "\u00e9\n\"q\""}]})",
           R"({"corrections": [{"did": "0x01000001", "category": "Stone"}]})",
           R"({"corrections": [{"did": "0x08000001", "category": "Stone"}, {"did": "0x08000001", "category": "Wood"}]})",
           R"({"corrections": [{"did": "0x08000001", "category": "Marble", "surface_type": -1}], "x": 1})",
           R"([1, 2)",
       }) {
    c.add("corrections", "file-" + std::to_string(k++), text_bytes(file));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 marks a usage error; 1 comes from a seed that could not be written or a world
  // that could not be built.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code ec;
  // Removing through an error_code means a root that does not exist yet is no failure; the whole
  // tree is then written afresh.
  fs::remove_all(root, ec);
  Corpus corpus(root);
  write_all(corpus);
  write_world_seeds(corpus);
  return corpus.ok() ? 0 : 1;
}
