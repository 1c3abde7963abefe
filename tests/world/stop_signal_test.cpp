// The stop signal, in child processes so that the test runner's own signal mask and
// dispositions are never touched.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "run/stop_signal.hpp"

namespace {

// Runs `body` in a child; its exit status, or 128 + the signal that ended it.
template <class Body>
int in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StopSignal, ASignalDuringTheRunIsAFlagNotADeath) {
  const int status = in_child([] {
    tools::StopSignal stop;
    kill(getpid(), SIGTERM);
    for (int i = 0; i < 200 && !stop.requested(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return stop.requested() && stop.signal() == SIGTERM ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// Once the run is over a Ctrl-C must not kill a process that has done its work: the signal
// stays pending until the process exits.
TEST(StopSignal, ASignalAfterTheRunIsOverDoesNotKillTheProcess) {
  const int status = in_child([] {
    { tools::StopSignal stop; }
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
