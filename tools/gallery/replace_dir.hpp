#pragma once
// Folders written whole or not at all: the new content is built in a folder beside the
// target (same parent, so the final rename never crosses file systems), then swapped in.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// The causes of a failure, outermost first (see tools::Failure).
using Causes = std::vector<std::string>;

// Creates `target`'s missing parents and a new empty folder beside `target` to build in.
// Refuses a `target` that exists but is not a folder, or is a folder that holds anything
// and no `marker` file: only an earlier folder of the same kind (`kind` names it in the
// refusal) is ever replaced.
std::expected<std::filesystem::path, Causes> make_folder_beside(
    const std::filesystem::path& target, const std::string& marker,
    std::string_view kind = "a gallery");

// Puts `fresh` in place of `target`. An existing `target` is exchanged with `fresh` in one
// step, then removed; on failure `target` is as it was. `fresh` is removed in every case.
std::expected<void, Causes> replace_folder(const std::filesystem::path& fresh,
                                           const std::filesystem::path& target);

}  // namespace gallery
