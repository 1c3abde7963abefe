#pragma once
// Files written into a folder being built (see staged_outputs.hpp), failures named by the file's
// name inside the folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace page {

// The causes of a failure, outermost first (see tools::Failure).
using Causes = std::vector<std::string>;

// Writes `bytes` to root/name; fails with "write NAME" and the system's reason.
[[nodiscard]] std::expected<void, Causes> write_file(const std::filesystem::path& root, std::string_view name,
                                       std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, Causes> write_text(const std::filesystem::path& root, std::string_view name,
                                       std::string_view text);

// Creates root/name (its parent must exist); fails with "create NAME" and the reason.
[[nodiscard]] std::expected<void, Causes> create_subfolder(const std::filesystem::path& root,
                                             std::string_view name);

}  // namespace page
