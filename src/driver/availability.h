// Which items a caller may read now: new or read-always, and allowed by the
// item's access condition.
#pragma once
#include <cstdint>

namespace korvel {

class NewsSnapshot;

// The current record (its Deleted mark is not looked at).
bool IsAvailable();
// Records of the store's index that are not deleted and available. Seals
// are not checked here.
uint16_t CountAvailable(NewsSnapshot& store);

// While one of these lives, the caller is taken to stand still: his level,
// flags, speed, time left and last call do not change. Each distinct access
// condition is then evaluated once (but for those that read the clock), and
// his last call is turned into a moment once. For runs without a caller
// such as EXPORT; READ's caller spends time between items.
class AvailabilityPass {
 public:
  AvailabilityPass();
  ~AvailabilityPass();
  AvailabilityPass(const AvailabilityPass&) = delete;
  AvailabilityPass& operator=(const AvailabilityPass&) = delete;

 private:
  bool outermost_;
};

}  // namespace korvel
