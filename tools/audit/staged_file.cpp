/*
 * Writes a file so that the target is replaced whole or not at all. The bytes go to a new temp
 * file beside the target, which is fully written, synced and closed; commit then renames it over
 * the target and syncs the folder so the rename persists. Callers call write and then commit. The
 * destructor unlinks the temp file while armed_ is set, and commit clears armed_ only after a
 * successful rename.
 */
#include "staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_output.hpp"

namespace tools {

namespace {

std::string errno_text(const char* what, const std::string& path) {
  // The message reads errno at call time, so callers build it before close, which may change
  // errno.
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::expected<FileBeside, BesideError> create_file_beside(const std::filesystem::path& target) {
  for (unsigned attempt = 0;; ++attempt) {
    std::string name =
        target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    // The name is the target plus ".tmp-", the pid, "-" and the attempt number, e.g.
    // "out.ppm.tmp-4242-0". O_EXCL refuses an existing file, so the next number is tried.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return FileBeside{fd, std::move(name)};
    // Any error other than EEXIST, or the 101st try, gives up.
    if (errno != EEXIST || attempt == 100) return std::unexpected(BesideError{std::move(name), errno});
  }
}

std::expected<void, std::string> sync_folder_of(const std::filesystem::path& target) {
  // A bare file name has an empty parent, meaning the current folder.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string why = errno_text("sync folder", folder.string());
    if (fd >= 0) ::close(fd);
    return std::unexpected(why);
  }
  ::close(fd);
  return {};
}

std::expected<StagedFile, std::string> StagedFile::write(const std::filesystem::path& target,
                                                         std::span<const std::uint8_t> bytes) {
  // A failure here shows up as the create error below.
  create_parent_directories(target);
  auto beside = create_file_beside(target);
  if (!beside) {
    // errno is restored from the saved error so that errno_text reports that error.
    errno = beside.error().error;
    return std::unexpected(errno_text("create", beside.error().path));
  }
  const int fd = beside->fd;
  const std::string temp = beside->path;
  // Built before the writes, so each early return below runs its destructor.
  StagedFile staged(target, temp);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes for a non-empty buffer becomes EIO so the message has a cause.
      if (n == 0) errno = EIO;
      const std::string why = errno_text("write", temp);
      ::close(fd);
      return std::unexpected(why);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  // The contents reach the disk before any rename makes the target name point at them.
  if (::fsync(fd) != 0) {
    const std::string why = errno_text("sync", temp);
    ::close(fd);
    return std::unexpected(why);
  }
  if (::close(fd) != 0) return std::unexpected(errno_text("close", temp));
  return staged;
}

StagedFile::~StagedFile() {
  if (armed_) ::unlink(temp_.c_str());
}

std::expected<void, std::string> StagedFile::commit() {
  // The temp file sits in the target's folder, so the rename replaces the target in one step; a
  // failed rename leaves armed_ set for cleanup.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return std::unexpected(errno_text("rename", temp_));
  armed_ = false;
  // A folder-sync failure is reported even though the target has already been replaced.
  return sync_folder_of(target_);
}

}  // namespace tools
