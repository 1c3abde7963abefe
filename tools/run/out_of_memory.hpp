#pragma once
// A run that runs out of memory ends like any other failed run: exit 1, the error layout on
// standard error, nothing left behind. The command's top calls the run through this, so that
// std::bad_alloc, thrown anywhere (a worker thread's is carried to the thread that waits for
// it), unwinds the run first: its staged outputs are removed and its locks let go before the
// report is printed.

#include <cstdio>
#include <new>

#include "run/error_report.hpp"

namespace tools {

template <class Run>
int exit_cleanly_when_memory_runs_out(Run&& run, const char* left) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fputs(format_report(Failure{"out of memory", {left}}).c_str(), stderr);
    return 1;
  }
}

}  // namespace tools
