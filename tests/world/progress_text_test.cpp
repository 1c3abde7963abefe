#include <gtest/gtest.h>

#include "world/progress_line.hpp"

namespace {

TEST(ProgressText, CountsElapsedAndAnEstimateOnlyOnceThereIsSomethingToGoBy) {
  struct Case {
    std::uint64_t lb_done, lb_total, sf_done, sf_total;
    double elapsed;
    const char* text;
  };
  const Case cases[] = {
      {0, 27060, 0, 0, 0.04, "landblocks 0/27060 · surfaces 0/0 · 0.0 s"},
      // Half of discovery is a quarter of the run: three times as long again.
      {13530, 27060, 0, 0, 1.0, "landblocks 13530/27060 · surfaces 0/0 · 1.0 s · about 3 s left"},
      {27060, 27060, 7000, 14000, 3.0, "landblocks 27060/27060 · surfaces 7000/14000 · 3.0 s · about 1 s left"},
      {27060, 27060, 14000, 14000, 4.0, "landblocks 27060/27060 · surfaces 14000/14000 · 4.0 s"},
      // No landblock at all: nothing to estimate from.
      {0, 0, 0, 0, 0.0, "landblocks 0/0 · surfaces 0/0 · 0.0 s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(world::progress_text(c.lb_done, c.lb_total, c.sf_done, c.sf_total, c.elapsed), c.text);
}

}  // namespace
