#pragma once
// A new file beside a target (same folder, so that renaming it over the target never crosses
// file systems), and the folder sync that makes such a rename durable.

#include <expected>
#include <filesystem>
#include <string>

namespace tools {

// A new file beside `target` to build it in: "TARGET.tmp-PID-N", created exclusively
// (never an existing file), permission bits 0666 before the umask, open for writing.
struct FileBeside {
  int fd = -1;
  std::string path;
};
// Fails with the last name tried and its errno.
struct BesideError {
  std::string path;
  int error = 0;
};
[[nodiscard]] std::expected<FileBeside, BesideError> create_file_beside(const std::filesystem::path& target);

// Syncs `folder` (the current one when empty), so that a rename into it is durable; fails
// with a text naming the folder.
[[nodiscard]] std::expected<void, std::string> sync_folder(const std::filesystem::path& folder);

}  // namespace tools
