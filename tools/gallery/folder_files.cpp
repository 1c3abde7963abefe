/*
 * Writes bytes or text to a file named relative to a root folder, and creates subfolders. Each
 * failure is returned as Causes: the action with the file's name, then the system's message.
 */
#include "folder_files.hpp"

#include <fmt/format.h>

#include <system_error>

#include "file_output.hpp"

namespace gallery {

namespace fs = std::filesystem;

std::expected<void, Causes> write_file(const fs::path& root, std::string_view name,
                                       std::span<const std::uint8_t> bytes) {
  auto file = tools::OutputFile::create(root / name);
  if (!file) return std::unexpected(Causes{fmt::format("write {}", name), file.error().text()});
  if (auto w = file->write_all(bytes); !w) {
    return std::unexpected(Causes{fmt::format("write {}", name), w.error().text()});
  }
  return {};
}

std::expected<void, Causes> write_text(const fs::path& root, std::string_view name,
                                       std::string_view text) {
  // The text's bytes are written as they are, with no terminating zero added.
  return write_file(root, name,
                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::expected<void, Causes> create_subfolder(const fs::path& root, std::string_view name) {
  std::error_code ec;
  // Only the last part of the name is created, so a parent such as "data" must exist first.
  fs::create_directory(root / name, ec);
  if (ec) return std::unexpected(Causes{fmt::format("create {}", name), ec.message()});
  return {};
}

}  // namespace gallery
