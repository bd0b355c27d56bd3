#include "platform/core_sharing.h"

#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace korvel::platform {

void CpuSharing::KeepOff(pthread_t helper) {
  if (!looked_) {
    looked_ = true;
    // Where the helper may run as it was started: the process's CPUs.
    usable_ = pthread_getaffinity_np(helper, sizeof allowed_, &allowed_) == 0 && CPU_COUNT(&allowed_) >= 2;
  }
  if (!usable_) return;
  const int cpu = sched_getcpu();
  if (cpu < 0 || cpu == avoided_ || cpu >= CPU_SETSIZE) return;
  cpu_set_t others = allowed_;
  CPU_CLR(cpu, &others);
  // A set the system no longer allows (the process was moved) is refused:
  // the helper then stays where it may run.
  if (CPU_COUNT(&others) > 0 && pthread_setaffinity_np(helper, sizeof others, &others) == 0) avoided_ = cpu;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

__attribute__((target("clflushopt"))) void FlushLines(const char* p, size_t n) {
  constexpr uintptr_t kLine = 64;
  const auto first = reinterpret_cast<uintptr_t>(p) & ~(kLine - 1);
  const auto end = reinterpret_cast<uintptr_t>(p) + n;
  for (uintptr_t line = first; line < end; line += kLine) __builtin_ia32_clflushopt(reinterpret_cast<const void*>(line));
  __builtin_ia32_sfence();
}

// CPUID leaf 7: EBX bit 23 tells CLFLUSHOPT.
bool HasFlushOpt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1u << 23)) != 0;
}

}  // namespace

void DropFromCaches(const void* p, size_t n) {
  static const bool can = HasFlushOpt();
  if (can && n > 0) FlushLines(static_cast<const char*>(p), n);
}
#else
void DropFromCaches(const void*, size_t) {}
#endif

}  // namespace korvel::platform
