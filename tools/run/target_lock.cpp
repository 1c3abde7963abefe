#include "run/target_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "dat/error.hpp"

namespace tools {

namespace fs = std::filesystem;

fs::path lock_path_of(const fs::path& target) {
  return target.parent_path() / fmt::format(".{}.lock", target.filename().string());
}

TargetLock::TargetLock(TargetLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

TargetLock& TargetLock::operator=(TargetLock&& other) noexcept {
  if (this != &other) {
    this->~TargetLock();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

TargetLock::~TargetLock() {
  if (fd_ < 0) return;
  // Removed while still held: a run waiting on this file finds, once it has it, that the name
  // now leads elsewhere (or nowhere) and takes the lock again by name.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

namespace {

// The process id written in a lock file, or empty.
std::string holder_of(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  std::string pid(text, static_cast<std::size_t>(n));
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  for (const char c : pid)
    if (c < '0' || c > '9') return {};
  return pid;
}

bool same_file(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

[[nodiscard]] std::expected<TargetLock, std::vector<std::string>> TargetLock::take(const fs::path& target,
                                                                     const fs::path& shown,
                                                                     std::chrono::milliseconds patience) {
  const fs::path path = lock_path_of(target);
  const std::string shown_lock = dat::display_path(lock_path_of(shown));
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      return std::unexpected(std::vector<std::string>{
          fmt::format("open the lock {}: {}", shown_lock, std::strerror(errno))});
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // A file of that name holding anything but a process id is someone else's: it is
      // neither written nor removed.
      struct stat st {};
      if (::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || (st.st_size != 0 && holder_of(fd).empty()))) {
        ::close(fd);
        return std::unexpected(std::vector<std::string>{
            fmt::format("{} is not a lock these commands made; it is left as it is", shown_lock)});
      }
      if (same_file(fd, path)) {
        TargetLock lock;
        lock.fd_ = fd;
        lock.path_ = path;
        const std::string pid = fmt::format("{}\n", ::getpid());
        if (::ftruncate(fd, 0) == 0) {
          [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
        }
        return lock;
      }
      // The run that held it removed it as it let go: the name is taken again.
      ::close(fd);
      continue;
    }
    const int code = errno;
    const std::string holder = holder_of(fd);
    ::close(fd);
    if (code != EWOULDBLOCK) {
      return std::unexpected(std::vector<std::string>{
          fmt::format("lock {}: {}", shown_lock, std::strerror(code))});
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::vector<std::string>{fmt::format(
          "another run is writing it: it holds the lock {}{}; try again when that run has ended",
          shown_lock, holder.empty() ? "" : fmt::format(" (process {})", holder))});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// The process id at the front of `rest` ("1234-..."), when it is followed by a dash.
std::optional<long> leading_pid(std::string_view rest) {
  long pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' || pid <= 0)
    return std::nullopt;
  return pid;
}

bool hex_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool decimal_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process id of a leftover name of `target`, and whether it is a previous output moved
// aside; nullopt for any other name.
struct Leftover {
  long pid = 0;
  bool previous = false;
  // A staged folder of the earlier naming, ".NAME.new-" and 12 hex digits, which carried no
  // process id: these commands made only folders by such names, each under a name of its own.
  bool earlier_naming = false;
};
std::optional<Leftover> leftover_of(const std::string& name, const std::string& target) {
  const auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!std::string_view(name).starts_with(prefix)) return std::nullopt;
    return std::string_view(name).substr(prefix.size());
  };
  const auto pid_then = [&](std::string_view rest, bool (*tail)(std::string_view)) -> std::optional<long> {
    const auto pid = leading_pid(rest);
    if (!pid) return std::nullopt;
    const std::string_view after_pid = rest.substr(rest.find('-') + 1);
    return tail(after_pid) ? pid : std::nullopt;
  };
  if (auto rest = after(target + ".tmp-")) {
    // "N", or "N-journal", "N-wal", "N-shm": a staged database and SQLite's files beside it.
    const auto tail = [](std::string_view s) {
      for (const std::string_view side : {"-journal", "-wal", "-shm"})
        if (s.ends_with(side)) s.remove_suffix(side.size());
      return decimal_digits(s);
    };
    if (auto pid = pid_then(*rest, tail)) return Leftover{*pid, false};
  }
  if (auto rest = after(target + ".old-")) {
    if (auto pid = pid_then(*rest, hex_digits)) return Leftover{*pid, true};
  }
  if (auto rest = after("." + target + ".new-")) {
    if (auto pid = pid_then(*rest, hex_digits)) return Leftover{*pid, false};
    if (rest->size() == 12 && hex_digits(*rest)) return Leftover{0, false, true};
  }
  if (auto rest = after("." + target + ".old-")) {
    if (auto pid = pid_then(*rest, hex_digits)) return Leftover{*pid, true};
  }
  return std::nullopt;
}

bool process_gone(long pid) {
  if (pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::vector<std::string> remove_leftovers(const fs::path& target) {
  std::vector<std::string> removed;
  const std::string name = target.filename().string();
  std::error_code ec;
  const bool target_exists = fs::exists(fs::symlink_status(target, ec));
  std::vector<fs::path> found;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const auto left = leftover_of(entry, name);
    if (!left) continue;
    if (left->earlier_naming) {
      // Without a process id, what tells it is a leftover is the lock this run holds on the
      // target (every run of these commands takes it), that it is a folder and this user's.
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    } else if (!process_gone(left->pid)) {
      continue;
    }
    if (left->previous && !target_exists) continue;
    found.push_back(it->path());
  }
  for (const fs::path& path : found) {
    std::error_code gone;
    fs::remove_all(path, gone);
    const std::string entry = path.filename().string();
    removed.push_back(gone ? "!" + entry : entry);
  }
  return removed;
}

}  // namespace tools
