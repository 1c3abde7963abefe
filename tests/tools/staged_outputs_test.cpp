// A run's outputs put in place all together or not at all.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>
#include <functional>
#include <set>

#include "run/staged_outputs.hpp"
#include "tests/support/private_mounts.hpp"
#include "tests/support/run_tool.hpp"
#include "tests/support/temp_archive.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::TempDir;

// From the messages in the tests below, a folder is accepted as this kind when it holds a
// ".pictures" file; the third member, a test on file names, is left null here.
const tools::FolderKind kPictures{"a picture folder", ".pictures", nullptr};

// Lists only the top level of dir, not its subfolders.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Creates or truncates the file; write errors are not checked.
void put(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(StagedOutputs, CommitPutsEveryOutputInPlaceAndDroppingLeavesEverythingAsItWas) {
  TempDir dir;
  const fs::path d = dir.path();
  put(d / "old.txt", "old file");
  fs::create_directories(d / "old-folder");
  put(d / "old-folder" / ".pictures", "");
  put(d / "old-folder" / "a.png", "old picture");

  // The first round stages everything and lets outputs go out of scope uncommitted; the second
  // commits. The checks after the loop therefore show both that dropping leaves nothing behind and
  // that a commit places everything.
  for (const bool commit : {false, true}) {
    tools::StagedOutputs outputs;
    // The returned path is where the run writes, not the target: the target stays untouched until
    // commit.
    auto new_file = outputs.add_file(d / "new.txt", "write new");
    auto old_file = outputs.add_file(d / "old.txt", "write old");
    auto new_folder = outputs.add_folder(d / "sub" / "new-folder", "write new folder", kPictures);
    // The trailing slash still names old-folder, which holds the .pictures marker and so may be
    // replaced.
    auto old_folder = outputs.add_folder(d / "old-folder/", "write old folder", kPictures);
    ASSERT_TRUE(new_file && old_file && new_folder && old_folder);
    put(*new_file, "new file");
    put(*old_file, "replaced file");
    put(*new_folder / "b.png", "new picture");
    put(*old_folder / "c.png", "replacing picture");
    if (commit) {
      auto placed = outputs.commit();
      // causes.front() is shown only if the ASSERT fails.
      ASSERT_TRUE(placed) << placed.error().causes.front();
      EXPECT_TRUE(placed->empty());
    }
    if (!commit) {
      // Staged, not committed: the targets are as they were while the run works.
      EXPECT_EQ(slurp(d / "old.txt"), "old file");
      EXPECT_FALSE(fs::exists(d / "new.txt"));
    }
  }
  // The first round left nothing; the second put everything in place and removed the old.
  EXPECT_EQ(names_in(d), (std::set<std::string>{"new.txt", "old.txt", "old-folder", "sub"}));
  EXPECT_EQ(names_in(d / "sub"), (std::set<std::string>{"new-folder"}));
  EXPECT_EQ(slurp(d / "new.txt"), "new file");
  EXPECT_EQ(slurp(d / "old.txt"), "replaced file");
  // A committed folder replaces the old one whole: a.png and .pictures are gone, and
  // .quorvane-files is there instead.
  EXPECT_EQ(names_in(d / "sub" / "new-folder"), (std::set<std::string>{".quorvane-files", "b.png"}));
  EXPECT_EQ(names_in(d / "old-folder"), (std::set<std::string>{".quorvane-files", "c.png"}));
}

TEST(StagedOutputs, RefusesTargetsItMustNotReplace) {
  TempDir dir;
  const fs::path d = dir.path();
  put(d / "input.dat", "an input");
  fs::create_directories(d / "person");
  put(d / "person" / "letter.txt", "dear");
  fs::create_directories(d / "pictures");
  put(d / "pictures" / ".pictures", "");
  put(d / "pictures" / "input.dat", "an input inside");
  // No marker name; a folder whose files all end in ".json" counts as this kind.
  const tools::FolderKind only_json{"documents", "", [](const std::string& n) { return n.ends_with(".json"); }};
  fs::create_directories(d / "docs");
  put(d / "docs" / "a.json", "{}");

  // Each case adds one output to a fresh StagedOutputs. A refusal must give exactly one cause, the
  // expected text, which names the path and the reason.
  struct Case {
    const char* name;
    std::function<std::expected<fs::path, tools::Failure>(tools::StagedOutputs&)> add;
    std::string cause;  // empty: accepted
  } cases[] = {
      {"an input", [&](auto& o) { return o.add_file(d / "input.dat", "w", {{"the input", d / "input.dat"}}); },
       "it is the input " + (d / "input.dat").string() + ": an input is never written over"},
      {"a folder holding an input",
       [&](auto& o) { return o.add_folder(d / "pictures", "w", kPictures, {{"the input", d / "pictures" / "input.dat"}}); },
       "it holds the input " + (d / "pictures" / "input.dat").string() + ": an input is never written over"},
      {"someone's folder", [&](auto& o) { return o.add_folder(d / "person", "w", kPictures); },
       (d / "person").string() + " holds files and is not a picture folder (no .pictures inside); it is left as it is"},
      {"a folder of only its own names", [&](auto& o) { return o.add_folder(d / "docs", "w", only_json); }, ""},
      {"a folder of other names", [&](auto& o) { return o.add_folder(d / "person", "w", only_json); },
       (d / "person").string() + " holds other files than documents; it is left as it is"},
      {"a file where a folder is", [&](auto& o) { return o.add_file(d / "person", "w"); },
       (d / "person").string() + " is a folder"},
      {"a folder where a file is", [&](auto& o) { return o.add_folder(d / "input.dat", "w", kPictures); },
       (d / "input.dat").string() + " exists and is not a folder"},
  };
  for (const auto& c : cases) {
    tools::StagedOutputs outputs;
    const auto added = c.add(outputs);
    if (c.cause.empty()) {
      EXPECT_TRUE(added) << c.name;
    } else {
      ASSERT_FALSE(added) << c.name;
      // The error's causes are compared as a whole, so an extra cause also fails the case.
      EXPECT_EQ(added.error().causes, std::vector<std::string>{c.cause}) << c.name;
    }
  }
  // Two outputs of one run never overlap.
  tools::StagedOutputs outputs;
  // The whole folder d/out is claimed, so the next output, which lies inside it, must be refused.
  ASSERT_TRUE(outputs.add_folder(d / "out", "write gallery", kPictures));
  const auto inner = outputs.add_file(d / "out" / "w.db", "write database");
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().causes.front(),
            (d / "out" / "w.db").string() + " is inside " + (d / "out").string() +
                ", which this run replaces whole (write gallery)");
  // Discarding the accepted folder output leaves d with only the files the test made.
  outputs.discard();
  EXPECT_EQ(names_in(d), (std::set<std::string>{"input.dat", "person", "pictures", "docs"}));
}

// A target that cannot be replaced when the outputs go in place (here a mount point, which no
// rename moves) puts back the ones already placed: every target is as it was.
TEST(StagedOutputs, AFailureToPlaceOneOutputPutsTheEarlierOnesBack) {
  // Skipped when private mounts cannot be set up, since bind_over needs them.
  if (const std::string why = test_support::enter_private_mounts(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path d = dir.path();
  put(d / "a.txt", "previous a");
  fs::create_directories(d / "gallery");
  put(d / "gallery" / ".pictures", "");
  put(d / "gallery" / "p.png", "previous picture");
  put(d / "c.txt", "previous c");
  put(d / "elsewhere.txt", "bound");

  tools::StagedOutputs outputs;
  auto a = outputs.add_file(d / "a.txt", "write a");
  auto b = outputs.add_file(d / "b.txt", "write b");
  auto g = outputs.add_folder(d / "gallery", "write gallery", kPictures);
  // Outputs are added a, b, gallery, c; c is last, so a, b and gallery would already be in place
  // when c fails.
  auto c = outputs.add_file(d / "c.txt", "write c");
  ASSERT_TRUE(a && b && g && c);
  put(*a, "new a");
  put(*b, "new b");
  put(*g / "q.png", "new picture");
  put(*c, "new c");
  // Bind-mounting elsewhere.txt over c.txt turns c.txt into a mount point, and renaming a mount
  // point fails with EBUSY.
  if (const std::string why = test_support::bind_over(d / "elsewhere.txt", d / "c.txt"); !why.empty())
    GTEST_SKIP() << why;
  const auto placed = outputs.commit();
  ASSERT_FALSE(placed);
  // The message is the description given to add_file for the output that failed; the last cause is
  // the system's error text.
  EXPECT_EQ(placed.error().message, "write c");
  EXPECT_EQ(placed.error().causes.back(), "Device or resource busy");
  ::umount((d / "c.txt").c_str());
  outputs.discard();
  EXPECT_EQ(slurp(d / "a.txt"), "previous a");
  EXPECT_FALSE(fs::exists(d / "b.txt"));
  EXPECT_EQ(names_in(d / "gallery"), (std::set<std::string>{".pictures", "p.png"}));
  EXPECT_EQ(slurp(d / "c.txt"), "previous c");
  // b.txt was new, so putting things back removes it; no staging file remains either.
  EXPECT_EQ(names_in(d), (std::set<std::string>{"a.txt", "gallery", "c.txt", "elsewhere.txt"}));
}

}  // namespace
