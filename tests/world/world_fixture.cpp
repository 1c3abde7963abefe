/*
 * Builds the portal and cell archive contents for the world command's tests and writes them as two
 * archives. Each textured surface goes in through `add_textured`, which ties a surface record, its
 * texture list and its texture together by the same low id bits. `small_world` is fixed by hand.
 * `generated_world` and `review_world` draw their pixels and placements from a xorshift generator
 * with a fixed seed, so every call yields the same bytes. `write_world` turns a `WorldFiles` into
 * archive files inside the given `TempDir`.
 */
#include "tests/world/world_fixture.hpp"

#include "dat/file_type/palette.hpp"
#include "dat/file_type/surface_texture.hpp"
#include "dat/file_type/texture.hpp"
#include "dat/landblock.hpp"
#include "tests/support/records.hpp"
#include "tests/support/world_records.hpp"
#include "writer/cell_records.hpp"
#include "writer/model_records.hpp"
#include "writer/texture_records.hpp"

namespace world_test {

namespace {

using test_support::cell_bytes;
using test_support::landblock_bytes;
using test_support::mesh_bytes;
using test_support::setup_bytes;

// A textured surface with its list and texture, all under the same low id bits.
void add_textured(std::vector<writer::ArchiveFile>& p, std::uint32_t n, std::uint32_t surface_type,
                  Bytes texture_bytes) {
  // The boolean field is set for even `n` on the surface record and for `n` divisible by 3 on the
  // texture; for `n = 0x12` both are set, for `0x11` neither. `n` must stay below `0x01000000`, or
  // OR-ing in the type byte would change it.
  p.push_back({0x08000000 | n, writer::encode_surface(writer::textured_surface(0x05000000 | n, surface_type)), n % 2 == 0, 0});
  p.push_back({0x05000000 | n, test_support::texture_list({0x06000000 | n}, 0x05000000 | n), false, 0});
  p.push_back({0x06000000 | n, std::move(texture_bytes), n % 3 == 0, 0});
}

// xorshift64: a zero state stays zero forever, so both generators seed it with a nonzero constant.
std::uint64_t next(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

}  // namespace

WorldFiles small_world() {
  WorldFiles w;
  auto& p = w.portal;
  // Surfaces that decode.
  p.push_back({0x08000001, writer::encode_surface(writer::solid_surface(0xFF8040C0, 0x1)), false, 0});
  p.push_back({0x08000002, writer::encode_surface(writer::solid_surface(0xFF2060F0, 0x10)), true, 0});
  add_textured(p, 0x10, 0x2, test_support::texture_bytes(20, 2, 2, {10, 200, 30, 40, 180, 20, 12, 190, 35, 9, 210, 25}, std::nullopt, 0x06000010));
  add_textured(p, 0x11, 0x12, test_support::texture_bytes(21, 1, 2, {160, 60, 30, 255, 150, 50, 20, 128}, std::nullopt, 0x06000011));
  add_textured(p, 0x12, 0x4, test_support::texture_bytes(41, 2, 2, {0, 1, 1, 0}, 0x04000001, 0x06000012));
  p.push_back({0x04000001, writer::encode_palette(dat::Palette{0x04000001, {0xFF285A28, 0xFF3C8C32}}), false, 0});
  add_textured(p, 0x13, 0x2, test_support::texture_bytes(0x31545844, 5, 3,
                                                Bytes{0x1F, 0xF8, 0x00, 0x00, 0x55, 0xAA, 0x55, 0xAA,
                                                      0xE0, 0x07, 0x1F, 0x00, 0x00, 0xFF, 0x00, 0xFF},
                                                std::nullopt, 0x06000013));
  // Surfaces that fail, each at another step.
  add_textured(p, 0x20, 0x4, test_support::texture_bytes(41, 2, 2, {0, 0, 0, 0}, 0x0400DEAD, 0x06000020));
  // Eight zero bytes as the pixel data of a 2 x 2 texture.
  add_textured(p, 0x21, 0x2, test_support::texture_bytes(23, 2, 2, Bytes(8, 0), std::nullopt, 0x06000021));
  // This surface's list exists but names no texture.
  p.push_back({0x08000022, writer::encode_surface(writer::textured_surface(0x05000022, 0x2)), false, 0});
  p.push_back({0x05000022, test_support::texture_list({}, 0x05000022), false, 0});
  p.push_back({0x08000024, Bytes{1, 2}, false, 0});  // not a surface record
  // 0x08000023 is named but absent.

  // Models.
  p.push_back({0x01000001, mesh_bytes(0x01000001, {0x08000001, 0x08000010}), false, 0});
  // The trailing 0 is a surface slot with no id.
  p.push_back({0x01000002, mesh_bytes(0x01000002, {0x08000011, 0x08000020, 0}), true, 0});
  p.push_back({0x01000003, mesh_bytes(0x01000003, {0x08000012, 0x08000021}), false, 0});
  // This mesh refers to the surface with the empty list, to an id absent from the archive and to a
  // record that is not a surface.
  p.push_back({0x01000004, mesh_bytes(0x01000004, {0x08000022, 0x08000023, 0x08000024}), false, 0});
  p.push_back({0x01000005, Bytes{7, 7, 7}, false, 0});  // unreadable mesh
  p.push_back({0x02000001, setup_bytes(0x02000001, {0x01000001, 0x01000002}), false, 0});

  auto& c = w.cell;
  // The landblock record lists the setup twice, so its surfaces are met more than once in one
  // landblock.
  c.push_back({0x0101FFFE, landblock_bytes({0x02000001, 0x02000001, 0x01000003}, {0x01000004}), false, 0});
  c.push_back({0x01010100, cell_bytes({0x0002, 0x0013}), true, 0});
  c.push_back({0x01010101, cell_bytes({0x0001}, {0x01000001}), false, 0});
  // Neither `0x01000099` nor `0x03000001` is in the portal archive, and `0x01000005` holds
  // unreadable bytes.
  c.push_back({0x0102FFFE, landblock_bytes({0x01000099, 0x01000005, 0x03000001}, {0x01000001}), false, 0});
  c.push_back({0x01030100, cell_bytes({0x0012, 0x0000}), false, 0});
  c.push_back({0x01030101, Bytes{9, 9}, false, 0});  // unreadable cell
  c.push_back({0x0104FFFE, Bytes{1, 0, 0, 0}, false, 0});  // unreadable landblock record
  c.push_back({0x01040100, cell_bytes({0x0010}), false, 0});
  c.push_back({0x0105FFFF, cell_bytes({0x0011}), false, 0});  // never read
  // Through mesh `0x01000003` and the setup, this landblock reaches the same surfaces as `0x0101`.
  c.push_back({0x0200FFFE, landblock_bytes({0x01000003}, {0x02000001}), true, 0});
  return w;
}

WorldFiles generated_world(std::uint32_t landblocks, std::uint32_t surfaces, std::uint32_t edge) {
  WorldFiles w;
  std::uint64_t state = 0x5EEDF00Dull;
  // One 8-byte block per 4 x 4 tile, rounded up: edge 5 gives 2 x 2 = 4 blocks, or 32 bytes; edge
  // 0 gives none.
  const std::uint32_t blocks = ((edge + 3) / 4) * ((edge + 3) / 4);
  for (std::uint32_t n = 1; n <= surfaces; ++n) {
    Bytes dxt(blocks * 8);
    for (auto& b : dxt) b = static_cast<std::uint8_t>(next(state));
    add_textured(w.portal, n, 0x2, test_support::texture_bytes(0x31545844, static_cast<std::int32_t>(edge),
                                                        static_cast<std::int32_t>(edge), std::move(dxt),
                                                        std::nullopt, 0x06000000 | n));
    w.portal.push_back({0x01000000 | n, mesh_bytes(0x01000000 | n, {0x08000000 | n}), false, 0});
  }
  for (std::uint32_t i = 0; i < landblocks; ++i) {
    const std::uint32_t key = 0x1000 + i;
    std::vector<std::uint32_t> objects;
    // `surfaces` must be at least 1, or the modulo divides by zero. The picks land in 1..surfaces,
    // matching the meshes made above, and may repeat within a landblock.
    for (int k = 0; k < 6; ++k) objects.push_back(0x01000000 | static_cast<std::uint32_t>(1 + next(state) % surfaces));
    // `key` must stay at or below `0xFFFF` (`i` below `0xF000`), or shifting it by 16 loses its
    // high bits.
    w.cell.push_back({key << 16 | 0xFFFE, landblock_bytes(objects, {}), false, 0});
    // The surface number is narrowed to 16 bits, so it wraps once `surfaces` exceeds `0xFFFF`.
    w.cell.push_back({key << 16 | 0x0100,
                      cell_bytes({static_cast<std::uint16_t>(1 + next(state) % surfaces)}), false, 0});
  }
  return w;
}

WorldFiles review_world() {
  WorldFiles w;
  std::uint64_t state = 0xC0FFEEull;
  std::vector<std::uint32_t> meshes;
  for (std::uint32_t look = 0; look < 3; ++look) {
    Bytes first;
    for (std::uint32_t i = 0; i < kReviewPerLook; ++i) {
      // For look 2 and i = 3 this gives `0x08000123`, so n = `0x123`.
      const std::uint32_t n = review_surface(look, i) & 0xFFFF;
      Bytes px(16 * 16 * 4);
      // The shift is 0..23, which keeps every channel within a byte: at most 120 + 23 + 39 = 182
      // for look 0 and 170 + 23 = 193 for look 1.
      const int shift = static_cast<int>(next(state) % 24);  // this surface's jitter of the look
      for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
          std::uint8_t* p = &px[(y * 16 + x) * 4];  // B, G, R, A
          const int noise = static_cast<int>(next(state) % 40);
          if (look == 0) {
            p[0] = static_cast<std::uint8_t>(20 + noise / 2);
            p[1] = static_cast<std::uint8_t>(120 + shift + noise);
            p[2] = static_cast<std::uint8_t>(30 + noise / 2);
          } else if (look == 1) {
            // Stripes are two rows tall: rows 0–1 are bright, rows 2–3 dark, and so on.
            const std::uint8_t v = static_cast<std::uint8_t>((y / 2) % 2 ? 70 + shift : 170 + shift);
            p[0] = p[1] = p[2] = v;
          } else {
            p[0] = static_cast<std::uint8_t>(30 + noise / 2);
            p[1] = static_cast<std::uint8_t>(50 + noise / 2);
            p[2] = static_cast<std::uint8_t>(140 + shift + noise);
          }
          p[3] = 255;
        }
      }
      // The copy is made after surface 1's random draws are spent, so the surfaces after it get
      // the same pixels they would get without the copy.
      if (i == 0) first = px;
      if (i == 1) px = first;
      add_textured(w.portal, n, 0x2,
                   test_support::texture_bytes(21, 16, 16, std::move(px), std::nullopt, 0x06000000 | n));
      w.portal.push_back({0x01000000 | n, mesh_bytes(0x01000000 | n, {0x08000000 | n}), false, 0});
      meshes.push_back(0x01000000 | n);
    }
  }
  // The failing surface: its texture list is not in the archive.
  w.portal.push_back({kReviewFailed, writer::encode_surface(writer::textured_surface(0x050001FF, 0x2)), false, 0});
  w.portal.push_back({0x010001FF, mesh_bytes(0x010001FF, {kReviewFailed}), false, 0});
  meshes.push_back(0x010001FF);
  // 3 x 8 + 1 = 25 meshes, so half is 12. The first landblock gets 12 meshes, the second 13,
  // including the failing one.
  const std::size_t half = meshes.size() / 2;
  w.cell.push_back({0x3000FFFE, landblock_bytes({meshes.begin(), meshes.begin() + half}, {}), false, 0});
  w.cell.push_back({0x3001FFFE, landblock_bytes({meshes.begin() + half, meshes.end()}, {}), false, 0});
  return w;
}

WorldPaths write_world(const test_support::TempDir& dir, WorldFiles files) {
  WorldPaths paths;
  // The two archives are built with different block sizes, 1024 and 256 bytes.
  paths.portal = dir.write("portal.dat", writer::build_archive(std::move(files.portal), {.block_size = 1024}));
  paths.cell = dir.write("cell.dat", writer::build_archive(std::move(files.cell), {.block_size = 256}));
  return paths;
}

}  // namespace world_test
