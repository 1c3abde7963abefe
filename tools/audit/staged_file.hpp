#pragma once
// A file written whole or not at all: its bytes go to a new temporary file beside the target
// (same folder, so the rename never crosses file systems), which is synced and renamed over
// the target on commit. Dropped uncommitted, the temporary is removed and the target is
// untouched.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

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
std::expected<FileBeside, BesideError> create_file_beside(const std::filesystem::path& target);

// Syncs the folder that holds `target`, so that a rename into it is durable; fails with a
// text naming the folder.
std::expected<void, std::string> sync_folder_of(const std::filesystem::path& target);

class StagedFile {
 public:
  // Creates the target's missing parent folders and writes `bytes` into a new temporary
  // beside it (permission bits 0666 before the umask); fails with the system's reason.
  static std::expected<StagedFile, std::string> write(const std::filesystem::path& target,
                                                      std::span<const std::uint8_t> bytes);
  static std::expected<StagedFile, std::string> write(const std::filesystem::path& target,
                                                      std::string_view text) {
    return write(target, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  StagedFile(StagedFile&& o) noexcept
      : target_(std::move(o.target_)), temp_(std::move(o.temp_)), armed_(std::exchange(o.armed_, false)) {}
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  // Renames the temporary over the target and syncs the folder.
  std::expected<void, std::string> commit();

 private:
  StagedFile(std::filesystem::path target, std::string temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}
  std::filesystem::path target_;
  std::string temp_;
  bool armed_ = true;
};

}  // namespace tools
