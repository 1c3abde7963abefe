#include "run/folder_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dat/error.hpp"

namespace tools {

namespace fs = std::filesystem;

namespace {

// Calls in flight at once. Each waits mostly for the journal or the device, not a core; past
// a dozen or so the waits they share no longer get fewer.
constexpr std::size_t kThreads = 16;

struct Entry {
  fs::path path;
  bool folder = false;
};

// What is under `root`, in the order of a walk (a folder before what it holds), without
// following symbolic links; `root` itself is not listed. With `all`, every entry; else
// only regular files and folders.
[[nodiscard]] std::expected<std::vector<Entry>, std::error_code> walk(const fs::path& root, bool all) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    const bool folder = fs::is_directory(status);
    if (all || folder || fs::is_regular_file(status)) entries.push_back({it->path(), folder});
  }
  if (ec) return std::unexpected(ec);
  return entries;
}

// Runs `task(i)` for every i below `count` from up to kThreads threads; returns the lowest
// i whose task failed with its errno (count and 0 when none did). Once one fails, no more
// tasks start.
std::pair<std::size_t, int> run_all(std::size_t count, const std::function<int(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::pair<std::size_t, int> first{count, 0};
  const auto work = [&] {
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      const int code = task(i);
      if (code == 0) continue;
      std::lock_guard lock(mutex);
      if (i < first.first) first = {i, code};
      failed = true;
    }
  };
  std::vector<std::jthread> threads;
  for (std::size_t t = 1; t < std::min(kThreads, count); ++t) {
    // Fewer threads where the system will not start more: the work is the same.
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  threads.clear();  // joined
  return first;
}

// 0, or the errno that opening or syncing `entry` ended with. What is no longer a regular
// file or folder when opened (replaced meanwhile) is left alone.
int sync_entry(const Entry& entry, const SyncCall& sync) {
  const int fd = ::open(entry.path.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (entry.folder ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  struct stat st {};
  int code = 0;
  if (::fstat(fd, &st) != 0) {
    code = errno;
  } else if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && sync(fd) != 0) {
    code = errno;
  }
  ::close(fd);
  return code;
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> sync_tree(const fs::path& root, const SyncCall& given) {
  const SyncCall& sync = given ? given : SyncCall(::fsync);
  auto entries = walk(root, false);
  if (!entries) return std::unexpected(fmt::format("list {}: {}", dat::display_path(root), entries.error().message()));
  entries->push_back({root, true});
  const auto [at, code] = run_all(entries->size(), [&](std::size_t i) { return sync_entry((*entries)[i], sync); });
  if (at < entries->size())
    return std::unexpected(fmt::format("sync {}: {}", dat::display_path((*entries)[at].path), std::strerror(code)));
  return {};
}

[[nodiscard]] std::expected<void, std::error_code> remove_tree(const fs::path& root) {
  // Everything but the folders first, from several threads; then what is left (the folders,
  // and anything that came in meanwhile) as remove_all removes it.
  if (auto entries = walk(root, true)) {
    std::erase_if(*entries, [](const Entry& e) { return e.folder; });
    run_all(entries->size(), [&](std::size_t i) {
      return ::unlink((*entries)[i].path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    });
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

}  // namespace tools
