#pragma once
// Running quorvane-world from the tests, and looking at what it left in a folder.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/run_tool.hpp"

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

}  // namespace world_test
