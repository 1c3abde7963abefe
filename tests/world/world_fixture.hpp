#pragma once
// Small worlds built with the writer library for the world command's tests: several
// landblocks that share surfaces, damaged records of every kind discovery and decoding
// absorb, and a larger generated world whose run lasts long enough to be interrupted.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_archive.hpp"
#include "writer/archive_builder.hpp"

namespace world_test {

using Bytes = std::vector<std::uint8_t>;

struct WorldFiles {
  std::vector<writer::ArchiveFile> portal;
  std::vector<writer::ArchiveFile> cell;
};

// The hand-made world:
//   0x0101  landblock record (a setup twice, a mesh, a building) and two cells;
//   0x0102  landblock record naming a missing mesh, an unreadable mesh and a non-model id;
//   0x0103  cells only, one of them unreadable;
//   0x0104  an unreadable landblock record and one cell;
//   0x0105  only a file numbered 0xFFFF, which discovery never reads;
//   0x0200  landblock record sharing surfaces with 0x0101.
// Surfaces: solid, R8G8B8, A8R8G8B8, P8, DXT1; failing ones: missing palette, R5G6B5,
// empty texture list, absent surface, a file that is not a surface.
WorldFiles small_world();
inline constexpr std::uint16_t kSmallWorldKeys[] = {0x0101, 0x0102, 0x0103, 0x0104, 0x0200};

// `landblocks` landblocks (keys from 0x1000), each placing a few of `surfaces` textured
// surfaces (DXT1, `edge` x `edge` pixels of fixed-seed noise).
WorldFiles generated_world(std::uint32_t landblocks, std::uint32_t surfaces, std::uint32_t edge);

// Surfaces of three looks for the review aids, 16 x 16 A8R8G8B8, no flag bits in their type:
// look 0 green noise, look 1 grey horizontal stripes, look 2 reddish noise. Each look has
// kReviewPerLook surfaces (ids 0x08000100 + 0x10 * look + i), each its own jitter of the look,
// except that surface 1 of each look is an exact copy of surface 0 (the same pixels: equal
// descriptors, so ties). Surface 0x080001FF fails (its texture list is missing). Two landblocks
// (0x3000, 0x3001) place them all.
inline constexpr std::uint32_t kReviewPerLook = 8;
inline constexpr std::uint32_t kReviewFailed = 0x080001FF;
inline constexpr std::uint32_t review_surface(std::uint32_t look, std::uint32_t i) {
  return 0x08000100 + 0x10 * look + i;
}
WorldFiles review_world();

struct WorldPaths {
  std::filesystem::path portal;
  std::filesystem::path cell;
};
WorldPaths write_world(const test_support::TempDir& dir, WorldFiles files);

}  // namespace world_test
