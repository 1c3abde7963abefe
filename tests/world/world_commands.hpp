#pragma once
// Running quorvane-world from the tests, and looking at what it left in a folder.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_tool.hpp"

namespace world_test {

inline test_support::ToolRun run_world(const std::vector<std::string>& args,
                                          const std::filesystem::path& cwd = {}) {
  return test_support::run_binary(QV_WORLD_BINARY, args, cwd);
}

// The names of the files in a folder.
inline std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A file's bytes, for checking that a run left it exactly as it was.
inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file and folder under `dir` (hidden ones too), by relative path, with each file's
// bytes: what a run must leave exactly as it was when it fails.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(e.path(), dir).string();
    tree[name] = e.is_directory() ? std::string("<folder>") : read_bytes(e.path());
  }
  return tree;
}

}  // namespace world_test
