// A folder output made durable file by file, and the previous one removed, never reaching
// past the folder.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "run/folder_tree.hpp"
#include "tests/support/temp_archive.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

void put(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// The path an open descriptor names.
std::string named_by(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// A folder as a run builds one, with what else may come to lie in it: a FIFO (which would
// block whoever opens it to read) and links to a file and a folder outside it.
struct Tree {
  TempDir dir;
  fs::path root = dir.path() / "out";
  fs::path outside = dir.path() / "outside";
  std::set<std::string> expected;  // every file and folder of the run's, the root included

  Tree() {
    fs::create_directories(root / "pictures" / "deep");
    fs::create_directories(outside);
    put(outside / "theirs.txt", "not the run's");
    for (const fs::path& folder : {root, root / "pictures", root / "pictures" / "deep"}) expected.insert(folder);
    for (int i = 0; i < 100; ++i) {
      const fs::path file = root / "pictures" / fmt::format("p{}.png", i);
      put(file, "picture");
      expected.insert(file);
    }
    put(root / "index.html", "page");
    put(root / "pictures" / "deep" / "d.js", "data");
    expected.insert(root / "index.html");
    expected.insert(root / "pictures" / "deep" / "d.js");
    EXPECT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_symlink(outside / "theirs.txt", root / "file-link");
    fs::create_directory_symlink(outside, root / "folder-link");
  }
};

TEST(SyncTree, SyncsEachOfTheRunsFilesAndFoldersOnceAndNothingElse) {
  Tree tree;
  std::mutex mutex;
  std::map<std::string, int> synced;
  auto done = tools::sync_tree(tree.root, [&](int fd) {
    std::lock_guard lock(mutex);
    ++synced[named_by(fd)];
    return 0;
  });
  ASSERT_TRUE(done) << done.error();
  std::set<std::string> names;
  for (const auto& [name, times] : synced) {
    EXPECT_EQ(times, 1) << name;
    names.insert(name);
  }
  EXPECT_EQ(names, tree.expected);
  // The real sync as well: the folder is left as it was.
  ASSERT_TRUE(tools::sync_tree(tree.root));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(tree.root / "pipe")));
}

TEST(SyncTree, AFailedSyncNamesTheFile) {
  Tree tree;
  const fs::path bad = tree.root / "pictures" / "p42.png";
  auto done = tools::sync_tree(tree.root, [&](int fd) {
    if (named_by(fd) != bad.string()) return 0;
    errno = EIO;
    return -1;
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "sync " + bad.string() + ": Input/output error");
  EXPECT_FALSE(tools::sync_tree(tree.dir.path() / "missing"));
}

TEST(RemoveTree, RemovesTheFolderWholeAndNothingALinkInItPointsAt) {
  Tree tree;
  ASSERT_TRUE(tools::remove_tree(tree.root));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree.root)));
  EXPECT_TRUE(fs::exists(tree.outside / "theirs.txt"));
  // Nothing there is nothing to remove.
  EXPECT_TRUE(tools::remove_tree(tree.root));
}

}  // namespace
