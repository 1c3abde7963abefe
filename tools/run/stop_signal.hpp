#pragma once
// Ctrl-C, SIGTERM and SIGHUP turned into a flag the workers poll, so that an interrupted run
// finishes its current step, removes what it had half-written and leaves earlier files alone.
// The signals are blocked in every thread (the mask is inherited by threads started later)
// and taken by one watcher thread with sigwait, so no handler touches shared state.

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

#include "run/error_report.hpp"

namespace tools {

class StopSignal {
 public:
  // Must be made before any other thread starts, and live until the run's end; the signals
  // stay blocked after it (the process is about to exit).
  StopSignal();
  ~StopSignal();

  const std::atomic<bool>& flag() const { return requested_; }
  bool requested() const { return requested_.load(); }
  int signal() const { return signal_.load(); }

  // One per run, in place: its watcher thread writes into this object.
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

 private:
  sigset_t set_{};
  std::atomic<bool> requested_{false};
  std::atomic<int> signal_{0};
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* signal_name(int signal);

// The exit status of a run a signal stopped.
inline constexpr int kInterruptedExit = 130;
// The report of a run `stop` stopped: "interrupted by SIGINT", caused by `left` (what the
// interruption leaves on disk).
Failure interruption(const StopSignal& stop, std::string left);

}  // namespace tools
