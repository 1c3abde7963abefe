#pragma once
// Small file systems for tests of what a full disk does: the test process enters a mount
// namespace of its own (nothing it mounts is seen outside it, and it all goes when the
// process ends), then mounts a tmpfs of a few kilobytes where an output should fail.
// Where the machine does not allow it, the caller skips with the reason.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

// Enters a private mount namespace; returns an empty string, or why it could not.
inline std::string enter_private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the privilege, a user namespace of our own may still allow it.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unshare: ") + std::strerror(errno);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("make mounts private: ") + std::strerror(errno);
  return {};
}

// Mounts a tmpfs of `bytes` at `dir` (created); returns an empty string, or why it could not.
inline std::string mount_small_fs(const std::filesystem::path& dir, std::size_t bytes) {
  std::filesystem::create_directories(dir);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  return {};
}

// Binds `source` over `target` (an existing file or folder): renaming over `target` then fails.
inline std::string bind_over(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return std::string("bind mount: ") + std::strerror(errno);
  return {};
}

}  // namespace test_support
