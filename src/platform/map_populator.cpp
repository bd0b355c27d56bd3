/*
 * Runs two kinds of helper thread: one that asks the kernel for a range step by step, and a
 * detached one that unmaps. The owner's thread sets addr_ and len_ before the populating thread
 * exists, and stop_ is what they share while it runs.
 */
#include "platform/map_populator.h"

#include <sys/mman.h>

#include <algorithm>

#include "platform/quiet_thread.h"

namespace korvel::platform {

namespace {
#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
#endif
constexpr size_t kStep = 1 << 20;
}  // namespace

bool MapPopulator::Start(const char* addr, size_t len) {
  // An earlier thread must be joined first, because Main reads addr_ and len_ without a lock.
  Stop();
  addr_ = addr;
  len_ = len;
  stop_.store(false);
  running_ = StartQuietThread(thread_, &MapPopulator::Main, this);
  return running_;
}

void MapPopulator::Stop() {
  if (!running_) return;
  stop_.store(true, std::memory_order_relaxed);
  pthread_join(thread_, nullptr);
  running_ = false;
}

namespace {

struct Mapping {
  const char* addr;
  size_t len;
};

void* UnmapMain(void* arg) {
  const Mapping* m = static_cast<const Mapping*>(arg);
  ::munmap(const_cast<char*>(m->addr), m->len);
  delete m;
  return nullptr;
}

}  // namespace

void UnmapAside(const char* addr, size_t len) {
  // On the heap, since the thread may outlive this call; UnmapMain deletes it on either path.
  auto* m = new Mapping{addr, len};
  pthread_t thread;
  if (!StartQuietThread(thread, &UnmapMain, m)) {
    UnmapMain(m);
    return;
  }
  pthread_detach(thread);
}

void* MapPopulator::Main(void* self) {
  auto* p = static_cast<MapPopulator*>(self);
  for (size_t at = 0; at < p->len_ && !p->stop_.load(std::memory_order_relaxed); at += kStep) {
    // A system that cannot map in on request leaves the pages to fault in.
    if (::madvise(const_cast<char*>(p->addr_) + at, std::min(kStep, p->len_ - at), MADV_POPULATE_READ) != 0) break;
  }
  return nullptr;
}

}  // namespace korvel::platform
