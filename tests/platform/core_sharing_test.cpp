#include "platform/core_sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvel::platform {
namespace {

// The CPUs a thread may run on.
std::vector<int> CpusOf(pthread_t thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(pthread_getaffinity_np(thread, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

bool PinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

// The helper may run anywhere the process may but on the CPU its feeder is
// on, and follows the feeder when it moves.
TEST(CpuSharingTest, KeepsTheHelperOffTheFeedersCpu) {
  const std::vector<int> allowed = CpusOf(pthread_self());
  if (allowed.size() < 2) GTEST_SKIP() << "one CPU: nothing to keep off";
  std::atomic<bool> done{false};
  std::thread helper([&] {
    while (!done.load()) std::this_thread::yield();
  });
  CpuSharing sharing;
  cpu_set_t before;
  pthread_getaffinity_np(pthread_self(), sizeof before, &before);
  for (const int cpu : {allowed.front(), allowed.back(), allowed.front()}) {
    ASSERT_TRUE(PinTo(cpu));
    sharing.KeepOff(helper.native_handle());
    std::vector<int> expected;
    for (const int other : allowed)
      if (other != cpu) expected.push_back(other);
    EXPECT_EQ(CpusOf(helper.native_handle()), expected) << "feeder on CPU " << cpu;
  }
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
  done = true;
  helper.join();
}

// Dropping lines from the caches leaves the bytes as they were.
TEST(CpuSharingTest, DroppedLinesKeepTheirBytes) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i * 7);
  const std::string copy = bytes;
  DropFromCaches(bytes.data() + 3, bytes.size() - 5);
  DropFromCaches(bytes.data(), 0);
  EXPECT_EQ(bytes, copy);
}

}  // namespace
}  // namespace korvel::platform
