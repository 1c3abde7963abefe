// qv-review-worlds OUT_DIR: two versions of the world tests' small world for the gallery's
// browser tests, as archives: OUT_DIR/v1/{portal,cell}.dat (the hand-made world) and
// OUT_DIR/v2/{portal,cell}.dat (the comparison tests' patched version of it, in which some
// surfaces' pictures and types changed). Both also hold identical twins: 0x08000041 has
// 0x08000001's colour (and the lava bit in its type), 0x08000042 decodes 0x08000010's
// texture list; a mesh placed by landblock 0x0200 lists them.

#include <cstdio>
#include <filesystem>

#include "tests/diff/diff_worlds.hpp"
#include "tests/support/records.hpp"
#include "tests/support/world_records.hpp"
#include "tests/world/world_fixture.hpp"
#include "writer/model_records.hpp"
#include "writer/texture_records.hpp"

namespace {

world_test::WorldFiles with_twins(world_test::WorldFiles w) {
  w.portal.push_back({0x08000041, writer::encode_surface(writer::solid_surface(0xFF8040C0, 0x40)), false, 0});
  w.portal.push_back({0x08000042, writer::encode_surface(writer::textured_surface(0x05000010, 0x2)), false, 0});
  w.portal.push_back({0x01000007, test_support::mesh_bytes(0x01000007, {0x08000041, 0x08000042}), false, 0});
  for (auto& f : w.cell) {
    if (f.id == 0x0200FFFE) f.data = test_support::landblock_bytes({0x01000003, 0x01000007}, {0x02000001});
  }
  return w;
}

bool write(const std::filesystem::path& dir, world_test::WorldFiles files) {
  std::filesystem::create_directories(dir);
  return writer::write_file(dir / "portal.dat",
                            writer::build_archive(std::move(files.portal), {.block_size = 1024})) &&
         writer::write_file(dir / "cell.dat",
                            writer::build_archive(std::move(files.cell), {.block_size = 256}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qv-review-worlds OUT_DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  if (!write(out / "v1", with_twins(world_test::small_world())) ||
      !write(out / "v2", with_twins(diff_test::patched_small_world()))) {
    std::fprintf(stderr, "cannot write the worlds into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
