#include "staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_output.hpp"

namespace tools {

namespace {

std::string errno_text(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::expected<StagedFile, std::string> StagedFile::write(const std::filesystem::path& target,
                                                         std::span<const std::uint8_t> bytes) {
  create_parent_directories(target);
  int fd = -1;
  std::string temp;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temp = target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return std::unexpected(errno_text("create", temp));
  }
  StagedFile staged(target, temp);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      const std::string why = errno_text("write", temp);
      ::close(fd);
      return std::unexpected(why);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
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
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return std::unexpected(errno_text("rename", temp_));
  armed_ = false;
  const std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string why = errno_text("sync folder", folder.string());
    if (fd >= 0) ::close(fd);
    return std::unexpected(why);
  }
  ::close(fd);
  return {};
}

}  // namespace tools
