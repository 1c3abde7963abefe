/*
 * Compares the target's device and inode with each input's, both found by stat, and fails on the
 * first input that matches; nothing is opened or written.
 */
#include "run/input_guard.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "dat/error.hpp"

namespace tools {

[[nodiscard]] std::expected<void, Failure> refuse_overwriting_inputs(const std::filesystem::path& target,
                                                       std::initializer_list<NamedInput> inputs) {
  struct stat out {};
  if (::stat(target.c_str(), &out) != 0) return {};
  for (const NamedInput& input : inputs) {
    struct stat in {};
    if (::stat(input.path.c_str(), &in) != 0) continue;
    // stat follows symbolic links, so a link or another hard link to an input matches too.
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      return std::unexpected(Failure{
          fmt::format("write {}", dat::display_path(target)),
          {fmt::format("it is {} {}: an input is never written over", input.what,
                       dat::display_path(input.path))}});
    }
  }
  return {};
}

}  // namespace tools
