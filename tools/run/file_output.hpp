#pragma once
// Creating and writing output files: whole writes that retry interrupted and partial writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dat/error.hpp"

namespace tools {

// Creates `path`'s parent directory and its missing ancestors; failures are ignored
// (writing the file then reports them).
void create_parent_directories(const std::filesystem::path& path);

// An output file opened for writing, closed on destruction.
class OutputFile {
 public:
  // Created if absent, truncated if present, permission bits 0666 before the umask.
  [[nodiscard]] static std::expected<OutputFile, dat::IoError> create(const std::filesystem::path& path);
  OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  [[nodiscard]] std::expected<void, dat::IoError> write_all(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<void, dat::IoError> write_all(std::string_view text) {
    return write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // Starts writing what was written so far to the device, without waiting: a later sync of
  // the file then waits less. Only a hint: a failure shows when the file is synced.
  void start_writeback();
  // Closes the file now, reporting what the system says (a delayed write error, say).
  [[nodiscard]] std::expected<void, dat::IoError> close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates (or truncates) `path` and writes `text` into it whole; fails with the system's
// reason. The caller syncs it when it must be durable.
[[nodiscard]] std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view text);

// The same for one of the many files of a folder output, which its commit syncs: the file's
// write-back is started as it is closed, so that it overlaps the rest of the run.
[[nodiscard]] std::expected<void, std::string> write_file_in_staged_folder(const std::filesystem::path& path,
                                                                           std::string_view text);

}  // namespace tools
