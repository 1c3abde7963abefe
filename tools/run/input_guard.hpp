#pragma once
// Outputs never overwrite inputs: a target that is the same file as an input (the same device
// and inode, whatever the path that names it) is refused before anything is written.

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "run/error_report.hpp"

namespace tools {

struct NamedInput {
  std::string what;  // "the portal archive"
  std::filesystem::path path;
};

// Fails, with "write TARGET" and the input it would replace, when `target` exists and is one of
// `inputs`; a target that does not exist yet, or an input that cannot be examined, passes.
[[nodiscard]] std::expected<void, Failure> refuse_overwriting_inputs(const std::filesystem::path& target,
                                                       std::initializer_list<NamedInput> inputs);

}  // namespace tools
