/*
 * Writes files and subfolders into a folder being built; each failure becomes Causes of two
 * entries, the step naming the file by its name inside root, then the reason.
 */
#include "page/folder_files.hpp"

#include <fmt/format.h>

#include <system_error>

#include "run/file_output.hpp"

namespace page {

namespace fs = std::filesystem;

[[nodiscard]] std::expected<void, Causes> write_file(const fs::path& root, std::string_view name,
                                       std::span<const std::uint8_t> bytes) {
  // Viewed as characters without copying, since the staged writer takes a string_view.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = tools::write_file_in_staged_folder(root / name, text); !written)
    return std::unexpected(Causes{fmt::format("write {}", name), written.error()});
  return {};
}

[[nodiscard]] std::expected<void, Causes> write_text(const fs::path& root, std::string_view name,
                                       std::string_view text) {
  // The same view the other way, so text and bytes share one error wording.
  return write_file(root, name,
                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

[[nodiscard]] std::expected<void, Causes> create_subfolder(const fs::path& root, std::string_view name) {
  std::error_code ec;
  // A folder already at root/name is not an error here.
  fs::create_directory(root / name, ec);
  if (ec) return std::unexpected(Causes{fmt::format("create {}", name), ec.message()});
  return {};
}

}  // namespace page
