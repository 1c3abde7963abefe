// qv-review-worlds OUT_DIR: two versions of the world tests' small world for the review
// loop's browser test, as archives: OUT_DIR/v1/{portal,cell}.dat (the hand-made world) and
// OUT_DIR/v2/{portal,cell}.dat (the comparison tests' patched version of it, in which some
// surfaces' pictures and types changed).

#include <cstdio>
#include <filesystem>

#include "diff/diff_worlds.hpp"
#include "world/world_fixture.hpp"

namespace {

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
  if (!write(out / "v1", world_test::small_world()) ||
      !write(out / "v2", diff_test::patched_small_world())) {
    std::fprintf(stderr, "cannot write the worlds into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
