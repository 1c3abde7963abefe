/*
 * Writes output files through raw descriptors. An OutputFile is opened by create and takes whole
 * writes through write_all. It is closed either by close, which reports the system's error, or by
 * its destructor, which drops that error. write_whole chains these for the two public writers,
 * which differ only in starting write-back before the close.
 */
#include "run/file_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tools {

void create_parent_directories(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (parent.empty()) return;
  std::error_code ignored;
  // mkdir with 0777, reduced by the umask.
  std::filesystem::create_directories(parent, ignored);
}

[[nodiscard]] std::expected<OutputFile, dat::IoError> OutputFile::create(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(dat::IoError::from_errno(errno));
  return OutputFile(fd);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

[[nodiscard]] std::expected<void, dat::IoError> OutputFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(dat::IoError::from_errno(errno));
    }
    // A write that takes no bytes and reports no error would make the loop spin, so it fails
    // instead.
    if (n == 0) return std::unexpected(dat::IoError::write_zero());
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// An offset and a length of 0 cover the whole file, from its start to its end; the result is not
// checked.
void OutputFile::start_writeback() { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

[[nodiscard]] std::expected<void, dat::IoError> OutputFile::close() {
  // fd_ is reset first, so the destructor does not close the descriptor again; a second close
  // passes -1 to ::close and reports its error.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(dat::IoError::from_errno(errno));
  return {};
}

namespace {

[[nodiscard]] std::expected<void, std::string> write_whole(const std::filesystem::path& path, std::string_view text,
                                                           bool start_writeback) {
  auto file = OutputFile::create(path);
  // On any failure from here on, the OutputFile's destructor closes the descriptor.
  if (!file) return std::unexpected(file.error().text());
  if (auto written = file->write_all(text); !written) return std::unexpected(written.error().text());
  if (start_writeback) file->start_writeback();
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error().text());
  return {};
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view text) {
  return write_whole(path, text, false);
}

[[nodiscard]] std::expected<void, std::string> write_file_in_staged_folder(const std::filesystem::path& path,
                                                                           std::string_view text) {
  return write_whole(path, text, true);
}

}  // namespace tools
