// How a helper thread keeps out of the way of the thread that feeds it, on
// machines where moving a cache line between cores costs hundreds of
// nanoseconds and a woken thread is put on its waker's CPU.
#pragma once
#include <pthread.h>
#include <sched.h>

#include <cstddef>

namespace korvel::platform {

// Keeps a helper thread off the CPU the calling thread runs on, so that
// waking the helper does not take that CPU from the caller. Looks again at
// each call and moves the helper only when the caller has moved. The CPUs
// the helper may use are those it had at the first call; nothing is done
// where that is one CPU only.
class CpuSharing {
 public:
  void KeepOff(pthread_t helper);

 private:
  bool looked_ = false;
  bool usable_ = false;
  int avoided_ = -1;
  cpu_set_t allowed_{};
};

// Writes the cache lines of [p, p + n) back and drops them from every cache,
// where the processor can (CLFLUSHOPT); else does nothing. For a buffer one
// thread has read and another is about to write: the writer then takes the
// lines from memory instead of from the reader's core.
void DropFromCaches(const void* p, size_t n);

}  // namespace korvel::platform
