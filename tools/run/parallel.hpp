#pragma once
// The commands' parallel work on oneTBB: one loop over indexes, and one piece of work beside
// the calling thread. Each index is handed to `body` exactly once; bodies write only their own
// slots, so no locks are needed.
//
// Under ThreadSanitizer the loop also tells the sanitizer about the ordering that TBB provides
// inside its library (which is not instrumented): everything before the loop happens before
// every body, and every body happens before what follows the loop. Bodies get no ordering
// among themselves, so a race between two of them is still reported.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <cstddef>
#include <functional>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tools {

template <class Body>
void parallel_for_each_index(std::size_t count, std::size_t grain, const Body& body) {
#if defined(__SANITIZE_THREAD__)
  char before = 0, after = 0;
  __tsan_release(&before);
#endif
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
#if defined(__SANITIZE_THREAD__)
                      __tsan_acquire(&before);
#endif
                      for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
#if defined(__SANITIZE_THREAD__)
                      __tsan_release(&after);
#endif
                    });
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(&after);
#endif
}

// One piece of work run on another thread of the arena while the calling thread does something
// else (or on the calling thread itself when it waits, if no other thread took it first). With
// the same sanitizer annotations as above: what the caller did before starting it happens
// before the work, and the work happens before whatever follows wait(). wait() passes on what
// the work threw; the destructor, reached without it when the caller ended otherwise (a
// failure returned, an exception on its way), waits and drops it, as a destructor must.
class RunBeside {
 public:
  // The work is kept here rather than in the task TBB makes of it: what it captured is then
  // written before the release the task acquires.
  template <class Work>
  explicit RunBeside(Work work) : work_(std::move(work)) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&before_);
#endif
    group_.run([this] {
#if defined(__SANITIZE_THREAD__)
      __tsan_acquire(&before_);
#endif
      work_();
#if defined(__SANITIZE_THREAD__)
      __tsan_release(&after_);
#endif
    });
  }
  RunBeside(const RunBeside&) = delete;
  RunBeside& operator=(const RunBeside&) = delete;
  ~RunBeside() {
    try {
      wait();
    } catch (...) {
    }
  }

  void wait() {
    group_.wait();
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&after_);
#endif
  }

 private:
  std::function<void()> work_;
  tbb::task_group group_;
  [[maybe_unused]] char before_ = 0;
  [[maybe_unused]] char after_ = 0;
};

}  // namespace tools
