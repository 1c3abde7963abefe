/*
 * Draws a one-line status on standard error from shared atomic counters. A background thread
 * redraws it every 100 ms until the destructor sets `done_` and wakes it, and then erases it.
 * `progress_text` builds the line and adds a time estimate.
 */
#include "world/progress_line.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace world {

std::string progress_text(std::uint64_t landblocks_done, std::uint64_t landblocks_total,
                          std::uint64_t surfaces_done, std::uint64_t surfaces_total,
                          double elapsed_seconds) {
  std::string text = fmt::format("landblocks {}/{} · surfaces {}/{} · {:.1f} s", landblocks_done,
                                 landblocks_total, surfaces_done, surfaces_total, elapsed_seconds);
  // Discovery and decoding take about equal shares of a typical world; the estimate weighs
  // the two phases so, and says nothing until there is something to go by.
  if (landblocks_total == 0) return text;
  const double lb = double(landblocks_done) / double(landblocks_total);
  const double sf = surfaces_total ? double(surfaces_done) / double(surfaces_total) : 0.0;
  // For example, 1200/27290 landblocks (0.044) and 300/14000 surfaces (0.021) give done 0.033;
  // after 3.2 s that estimates 3.2 × 0.967 / 0.033 ≈ 95 s left.
  const double done = 0.5 * lb + 0.5 * sf;
  // The lower bound also keeps `done` away from zero in the division, and the upper bound drops
  // the estimate once everything is done.
  if (done > 0.02 && done < 1.0) {
    text += fmt::format(" · about {:.0f} s left", elapsed_seconds * (1.0 - done) / done);
  }
  return text;
}

ProgressLine::ProgressLine(const WorldProgress& progress, bool enabled) : progress_(progress) {
  if (!enabled) return;
  thread_ = std::thread([this] {
    // The thread holds the mutex except while waiting, so it reads `done_` safely; the predicate
    // lets a signal end the wait early.
    std::unique_lock lock(mutex_);
    while (!done_) {
      draw(false);
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
    }
    draw(true);
  });
}

ProgressLine::~ProgressLine() {
  // When not enabled no thread was started, so there is nothing to stop or erase.
  if (!thread_.joinable()) return;
  {
    // `done_` is set under the mutex so the thread cannot miss it between its check and its wait.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ProgressLine::draw(bool final_clear) {
  if (final_clear) {
    // "\r" returns to the start of the line, and ESC[K clears the line to its end.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    return;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string text = progress_text(
      progress_.landblocks_done.load(), progress_.landblocks_total.load(),
      progress_.surfaces_done.load(), progress_.surfaces_total.load(), elapsed);
  // Each frame overwrites the last in place; the clear means shorter text leaves no stale
  // characters behind.
  std::fputs(("\r\x1b[K" + text).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace world
