// The documents loop stops at its first failure: a full disk fails once, not once per
// landblock.

#include <gtest/gtest.h>

#include <atomic>

#include "world/landblock_docs.hpp"
#include "tests/support/temp_archive.hpp"

namespace {

TEST(LandblockDocs, TheFirstFailureStopsTheLoop) {
  test_support::TempDir dir;
  world::WorldAudit audit;
  for (std::uint32_t k = 0; k < 2000; ++k) {
    world::LandblockAudit lb;
    lb.key = static_cast<std::uint16_t>(k);
    audit.landblocks.push_back(std::move(lb));
  }
  std::atomic<int> calls{0};
  const world::DocumentWriter disk_full = [&](const std::filesystem::path&, const std::string&)
      -> std::expected<void, std::string> {
    ++calls;
    return std::unexpected("No space left on device");
  };
  const std::atomic<bool> stop{false};
  const auto written = world::write_landblock_docs(dir.path(), "docs", audit, "p.dat", "c.dat", stop, disk_full);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "write documents docs");
  ASSERT_EQ(written.error().causes.size(), 2u);
  EXPECT_TRUE(written.error().causes[0].starts_with("write ")) << written.error().causes[0];
  EXPECT_EQ(written.error().causes[1], "No space left on device");
  // At most one write in flight per worker thread when the first one failed.
  EXPECT_LE(calls.load(), 16);
}

}  // namespace
