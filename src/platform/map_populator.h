// Maps in the pages of a long file mapping from a thread of its own, ahead
// of the program reading it, so that the reader neither faults page by page
// nor waits for the mapping calls itself.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace korvel::platform {

class MapPopulator {
 public:
  // Starts mapping in [addr, addr + len) a megabyte at a time, from the
  // start; false when no thread can be started (pages then fault in as the
  // reader comes to them).
  bool Start(const char* addr, size_t len);
  // Ends the thread after the step under way. Before the mapping goes.
  void Stop();

  MapPopulator() = default;
  ~MapPopulator() { Stop(); }
  MapPopulator(const MapPopulator&) = delete;
  MapPopulator& operator=(const MapPopulator&) = delete;

 private:
  static void* Main(void* self);

  const char* addr_ = nullptr;
  size_t len_ = 0;
  std::atomic<bool> stop_{false};
  pthread_t thread_{};
  bool running_ = false;
};

// Unmaps [addr, addr + len) from a thread of its own: letting go of the
// pages of a long text takes about a millisecond per 20 MB, which would
// otherwise hold up what the program shows next. Unmaps at once when no
// thread can be started. Nothing may use the range after the call.
void UnmapAside(const char* addr, size_t len);

}  // namespace korvel::platform
