/*
 * Opens the file without blocking and refuses folders, and regular files whose size is over the
 * bound. It then reads 64 KiB at a time, checking the stop flag before each read and the bound
 * after it.
 */
#include "run/bounded_read.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace tools {

[[nodiscard]] std::expected<std::string, std::string> read_bounded(const std::filesystem::path& path, std::size_t max_bytes,
                                                     const std::atomic<bool>* stop) {
  // Not blocking, so that opening a FIFO no one writes to returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // When fstat fails, st stays zeroed, so its mode is not a folder and errno is reported; the
    // code is taken before close can change errno.
    const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(code)));
  }
  const auto too_big = [&] {
    // Whole MiB, rounded down: a bound of 67,108,864 bytes reads "larger than 64 MiB".
    return fmt::format("larger than {} MiB, more than any such file holds", max_bytes >> 20);
  };
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(too_big());
  }
  std::string text;
  if (S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    if (stop != nullptr && stop->load()) {
      ::close(fd);
      return std::unexpected(std::string("interrupted"));
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Pipes and devices report no useful size, so for them the bound is enforced only here, as
      // the bytes arrive.
      if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
        ::close(fd);
        return std::unexpected(too_big());
      }
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // With no data yet, waits up to 50 ms for some, then loops back to check the stop flag.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    const int code = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(code)));
  }
  ::close(fd);
  return text;
}

}  // namespace tools
