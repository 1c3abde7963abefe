/*
 * Builds a patched copy of the small test world by editing its portal and cell file lists in
 * place, and runs the world binary to audit a pair of archives into a database. The two anonymous
 * helpers find or remove an archive file by id. patched_small_world applies every edit to a fresh
 * copy of small_world, so tests can compare the original and patched worlds.
 */
#include "tests/diff/diff_worlds.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/records.hpp"
#include "tests/support/world_records.hpp"
#include "writer/model_records.hpp"
#include "writer/texture_records.hpp"

namespace diff_test {

namespace {

using world_test::Bytes;

// Finds the first file with this id. When no file matches, EXPECT_NE records a non-fatal failure
// that prints the id in hex.
writer::ArchiveFile& file(std::vector<writer::ArchiveFile>& files, std::uint32_t id) {
  auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.id == id; });
  EXPECT_NE(it, files.end()) << std::hex << id;
  return *it;
}

// Removes every file with this id. An absent id leaves the list unchanged.
void drop(std::vector<writer::ArchiveFile>& files, std::uint32_t id) {
  std::erase_if(files, [&](const auto& f) { return f.id == id; });
}

}  // namespace

world_test::WorldFiles patched_small_world() {
  world_test::WorldFiles w = world_test::small_world();
  auto& p = w.portal;
  file(p, 0x06000010).data = test_support::texture_bytes(
      20, 2, 2, {11, 200, 30, 40, 180, 20, 12, 190, 35, 9, 210, 25}, std::nullopt, 0x06000010);
  file(p, 0x08000002).data = writer::encode_surface(writer::solid_surface(0xFF2060F0, 0x0));
  // Removing one file and appending others changes which ids exist, not only what the existing
  // files contain.
  drop(p, 0x04000001);
  p.push_back({0x0400DEAD, writer::encode_palette(dat::Palette{0x0400DEAD, {0xFF101010}}), false, 0});
  file(p, 0x05000022).data = test_support::texture_list({0x06000099}, 0x05000022);
  p.push_back({0x08000030, writer::encode_surface(writer::solid_surface(0xFF804020, 0x0)), false, 0});
  // The new mesh names the new surface 0x08000030 and the existing 0x08000002. The landblock
  // appended to the cell list places this mesh.
  p.push_back({0x01000006, test_support::mesh_bytes(0x01000006, {0x08000030, 0x08000002}), false, 0});

  auto& c = w.cell;
  file(c, 0x01010100).data = test_support::cell_bytes({0x0002, 0x0001});
  // Dropping both of these cell files removes landblock 0x0104 from the patched world.
  drop(c, 0x0104FFFE);
  drop(c, 0x01040100);
  file(c, 0x0102FFFE).data =
      test_support::landblock_bytes({0x01000098, 0x01000005, 0x03000001}, {0x01000001});
  c.push_back({0x0300FFFE, test_support::landblock_bytes({0x01000006}, {}), false, 0});
  return w;
}

void audit_into(const world_test::WorldPaths& paths, const std::filesystem::path& db,
                const std::vector<std::string>& extra) {
  // The caller's options are appended after the fixed ones.
  std::vector<std::string> args = {"--portal-dat", paths.portal.string(), "--cell-dat",
                                   paths.cell.string(), "--db", db.string(), "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto r = run_world(args);
  // ASSERT_EQ returns only from this function, so a caller that must stop should check for a fatal
  // failure. The message shows the run's error output.
  ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace diff_test
