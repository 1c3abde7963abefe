#pragma once
// The progress line on a terminal: landblocks done of total, surfaces decoded, elapsed time and
// an estimate of the time left, redrawn in place at most ten times a second by a thread of its
// own. Off a terminal it draws nothing.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "world/world_audit.hpp"

namespace world {

// "landblocks 1200/27290 · surfaces 300/14000 · 3.2 s · about 5 s left"
std::string progress_text(std::uint64_t landblocks_done, std::uint64_t landblocks_total,
                          std::uint64_t surfaces_done, std::uint64_t surfaces_total,
                          double elapsed_seconds);

class ProgressLine {
 public:
  // Draws only when `enabled` (standard error is a terminal and the run is not quiet).
  ProgressLine(const WorldProgress& progress, bool enabled);
  ~ProgressLine();  // erases the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void draw(bool final_clear);

  const WorldProgress& progress_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace world
