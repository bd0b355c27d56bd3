/*
 * Decides whether an item may be read now: its date rule and its access condition must both hold.
 * The free IsAvailable works both out afresh on each call. AvailabilityPass instead keeps the
 * caller's last call, the latest posting moment and the condition results between items, so a pass
 * must not outlive a change in the caller's data. CountAvailable runs over the whole index with
 * one such pass.
 */
#include "driver/availability.h"

#include "comm/session.h"
#include "host/acs.h"
#include "store/news_record.h"
#include "store/news_snapshot.h"
#include "util/dates.h"

namespace korvel {

namespace {

// Items use a handful of conditions; an index with more than this many
// different ones evaluates the rest each time.
constexpr size_t kMaxRemembered = 64;

// A Y anywhere in the condition, in either case, counts. Taking one for a clock reader needlessly
// costs only a fresh evaluation.
bool ReadsTheClock(const std::string& condition) {
  return condition.find_first_of("Yy") != std::string::npos;
}

// Keeps the low 16 bits as a signed number: 40000 becomes -25536.
int16_t CallerUserNumber() { return static_cast<int16_t>(Sess().Caller.UserNumber & 0xFFFF); }

}  // namespace

bool IsAvailable(const HostValues& host, const NewsIndexRecord& r, bool allDates) {
  const SessionCaller& c = Sess().Caller;
  const bool dateRule =
      !r.ReadOnce() || allDates || ItemIsNewer(r.PostDate(), r.PostTime(), c.LastCallDate, c.LastCallTime);
  return dateRule && AcsAllows(host, CallerUserNumber(), r.ReadAcs());
}

uint16_t CountAvailable(const HostValues& host, NewsSnapshot& store, bool allDates) {
  AvailabilityPass pass(host, allDates);  // nothing moves while the index is counted
  return pass.CountAvailable(store);
}

bool AvailabilityPass::IsNew(const NewsIndexRecord& r) {
  if (!haveLastCall_) {
    const SessionCaller& c = Sess().Caller;
    lastCall_ = TextDateSeconds(c.LastCallDate, c.LastCallTime);
    haveLastCall_ = true;
  }
  // Neighbouring items mostly share their date and time.
  std::string date = r.PostDate(), time = r.PostTime();
  // The key is date, zero byte, time, compared in pieces so that no string is joined for each
  // item. The length test comes first, which keeps the second offset in range and makes the empty
  // starting key never match.
  if (postedFor_.size() != date.size() + 1 + time.size() || postedFor_.compare(0, date.size(), date) != 0 ||
      postedFor_.compare(date.size() + 1, std::string::npos, time) != 0) {
    posted_ = TextDateSeconds(date, time);
    postedFor_.assign(date).push_back('\0');
    postedFor_.append(time);
  }
  // An item posted at the very moment of the last call still counts as new.
  return lastCall_ <= posted_;
}

bool AvailabilityPass::Allows(const std::string& condition) {
  const int16_t user = CallerUserNumber();
  if (ReadsTheClock(condition)) return AcsAllows(host_, user, condition);
  for (const auto& [text, result] : conditions_)
    if (text == condition) return result;
  bool result = AcsAllows(host_, user, condition);
  if (conditions_.size() < kMaxRemembered) conditions_.emplace_back(condition, result);
  return result;
}

bool AvailabilityPass::IsAvailable(const NewsIndexRecord& r) {
  const bool dateRule = !r.ReadOnce() || allDates_ || IsNew(r);
  return dateRule && Allows(r.ReadAcs());
}

uint16_t AvailabilityPass::CountAvailable(NewsSnapshot& store) {
  const int32_t records = store.RecordCount();
  uint16_t count = 0;
  NewsIndexRecord r;
  // In order: many records per read.
  for (int32_t n = 0; n < records; ++n) {
    store.ReadRecord(n, r);
    if (!r.Deleted() && IsAvailable(r)) ++count;
  }
  return count;
}

}  // namespace korvel
