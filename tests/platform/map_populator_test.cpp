/*
 * Fills a 4 MiB anonymous mapping, hands it to UnmapAside and polls mincore until the range is
 * reported as unmapped, because the mapping may still be there when the call returns.
 */
#include "platform/map_populator.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace korvel::platform {
namespace {

// mincore fails with ENOMEM once a range holds an unmapped page.
bool Mapped(const char* addr, size_t len) {
  std::vector<unsigned char> pages(len / 4096 + 1);
  return mincore(const_cast<char*>(addr), len, pages.data()) == 0;
}

TEST(UnmapAsideTest, TheMappingGoesSoonAfter) {
  constexpr size_t kLen = 4 << 20;
  void* m = mmap(nullptr, kLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  auto* addr = static_cast<char*>(m);
  std::memset(addr, 'x', kLen);
  ASSERT_TRUE(Mapped(addr, kLen));
  UnmapAside(addr, kLen);
  bool gone = false;
  // Only ENOMEM counts as gone, since mincore can fail for other reasons; 400 tries 5 ms apart
  // give up after about two seconds.
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = !Mapped(addr, kLen) && errno == ENOMEM;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace korvel::platform
