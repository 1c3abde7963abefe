// Memory that runs out part way through a run: the run unwinds (its staged outputs removed,
// its locks let go, the folders it made removed) and ends with exit 1 in the error layout.

#include <gtest/gtest.h>

#include <unistd.h>

#include <new>

#include "run/out_of_memory.hpp"
#include "run/staged_outputs.hpp"
#include "tests/support/temp_archive.hpp"
#include "tests/world/world_commands.hpp"

namespace {

TEST(OutOfMemory, TheRunUnwindsAndEndsInTheErrorLayout) {
  test_support::TempDir dir;
  const auto target = dir.path() / "made" / "w.db";
  // stderr to a file, to read the report back.
  const auto err = dir.path() / "err.txt";
  std::fflush(stderr);
  const int saved = dup(2);
  FILE* file = std::fopen(err.c_str(), "w");
  ASSERT_NE(file, nullptr);
  dup2(fileno(file), 2);
  bool staged = false;
  const int status = tools::exit_cleanly_when_memory_runs_out(
      [&]() -> int {
        tools::StagedOutputs outputs;
        auto file = outputs.add_file(target, "write database w.db");
        staged = file.has_value() && std::filesystem::exists(*file);
        throw std::bad_alloc();
      },
      "nothing was replaced");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  EXPECT_TRUE(staged);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(test_support::slurp(err), "Error: out of memory\n\nCaused by:\n    nothing was replaced\n");
  EXPECT_EQ(world_test::files_in(dir.path()), (std::set<std::string>{"err.txt"}));
}

}  // namespace
