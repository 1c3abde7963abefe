#pragma once
// Runs that write the same target exclude each other, and clear what a killed run left.
//
// Each target has a lock file beside it, ".NAME.lock", held with flock for the whole run and
// removed at its end. A second run on the same target waits briefly for it, then gives up
// naming the lock and the process that holds it. Holding the lock, a run may remove the
// staging names an earlier run of these commands left beside the target when that run's
// process no longer exists (it was killed before it could clean up).

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

class TargetLock {
 public:
  TargetLock() = default;
  TargetLock(TargetLock&& other) noexcept;
  TargetLock& operator=(TargetLock&& other) noexcept;
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;
  ~TargetLock();  // removes the lock file, then lets it go

  // Takes the lock of `target` (absolute, normal form), waiting up to `patience` for another
  // run to let go. Fails with the causes of a refusal, naming the lock beside `shown` (the
  // target as the command line named it).
  [[nodiscard]] static std::expected<TargetLock, std::vector<std::string>> take(
      const std::filesystem::path& target, const std::filesystem::path& shown, std::chrono::milliseconds patience);

  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// The lock file of `target`: ".NAME.lock" in its folder.
std::filesystem::path lock_path_of(const std::filesystem::path& target);

// Removes what a run killed while writing `target` left beside it: "NAME.tmp-PID-N" (and its
// SQLite side files), ".NAME.new-PID-HEX", and the previous outputs moved aside,
// "NAME.old-PID-HEX" and ".NAME.old-PID-HEX" (these only while the target itself exists, so
// that the one copy of an output is never removed), each only when process PID is gone; and a
// staged folder of the earlier naming without a process id, ".NAME.new-" and 12 hex digits
// (a folder of this user's, removed under the target's lock). Returns the names removed (and, after "!", any that could not be). Call it holding the
// target's lock.
std::vector<std::string> remove_leftovers(const std::filesystem::path& target);

}  // namespace tools
