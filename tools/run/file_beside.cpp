/*
 * Creates a scratch file beside a target, named from the process id and a counter, and syncs a
 * folder so that a rename into it lasts.
 */
#include "run/file_beside.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

namespace {

std::string errno_text(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

[[nodiscard]] std::expected<FileBeside, BesideError> create_file_beside(const std::filesystem::path& target) {
  for (unsigned attempt = 0;; ++attempt) {
    std::string name =
        target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return FileBeside{fd, std::move(name)};
    // Only an existing name moves on to the next counter; any other error, or the 101st name
    // (attempt 100), ends the search with that name's errno.
    if (errno != EEXIST || attempt == 100) return std::unexpected(BesideError{std::move(name), errno});
  }
}

[[nodiscard]] std::expected<void, std::string> sync_folder(const std::filesystem::path& given) {
  const std::filesystem::path folder = given.empty() ? "." : given;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // errno is read here, before close can change it.
    const std::string why = errno_text("sync folder", folder.string());
    if (fd >= 0) ::close(fd);
    return std::unexpected(why);
  }
  ::close(fd);
  return {};
}

}  // namespace tools
