#include "run/stop_signal.hpp"

#include <pthread.h>

#include <ctime>

namespace tools {

StopSignal::StopSignal() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  watcher_ = std::thread([this] {
    // Wakes now and then to notice the end of the run.
    const timespec tick{0, 50'000'000};
    while (!done_.load()) {
      const int sig = sigtimedwait(&set_, nullptr, &tick);
      if (sig > 0) {
        signal_.store(sig);
        requested_.store(true);
      }
    }
  });
}

// The signals stay blocked: the run is over, and a Ctrl-C that arrives now, pending once the
// watcher has stopped, must not kill a process that has finished its work (it would have been
// delivered the moment the old mask came back). The process exits with them pending.
StopSignal::~StopSignal() {
  done_.store(true);
  watcher_.join();
}

const char* signal_name(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

Failure interruption(const StopSignal& stop, std::string left) {
  return Failure{std::string("interrupted by ") + signal_name(stop.signal()), {std::move(left)}};
}

}  // namespace tools
