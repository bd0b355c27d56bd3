// Which items a caller may read now: new or read-always, and allowed by the
// item's access condition.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

struct HostValues;
struct NewsIndexRecord;
class NewsSnapshot;

// The item (its Deleted mark is not looked at) for the session's caller,
// whose user record is the host's; `allDates` takes every item for new
// (READ /V, a new user's first READ).
bool IsAvailable(const HostValues& host, const NewsIndexRecord& item, bool allDates);
// Records of the store's index that are not deleted and available, judged
// in one AvailabilityPass. Seals are not checked here.
uint16_t CountAvailable(const HostValues& host, NewsSnapshot& store, bool allDates);

// Judges items while the caller is taken to stand still: his level, flags,
// speed, time left and last call do not change. Each distinct access
// condition is then evaluated once (but for those that read the clock), and
// his last call is turned into a moment once. For runs without a caller
// such as EXPORT; READ's caller spends time between items.
class AvailabilityPass {
 public:
  AvailabilityPass(const HostValues& host, bool allDates) : host_(host), allDates_(allDates) {}

  bool IsAvailable(const NewsIndexRecord& item);
  uint16_t CountAvailable(NewsSnapshot& store);

 private:
  bool IsNew(const NewsIndexRecord& item);
  bool Allows(const std::string& condition);

  const HostValues& host_;
  bool allDates_;
  bool haveLastCall_ = false;
  int64_t lastCall_ = 0;
  std::string postedFor_;  // date and time the moment below belongs to
  int64_t posted_ = 0;
  std::vector<std::pair<std::string, bool>> conditions_;
};

}  // namespace korvel
