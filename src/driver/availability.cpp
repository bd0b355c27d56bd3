#include "driver/availability.h"

#include <string>
#include <utility>
#include <vector>

#include "comm/session.h"
#include "driver/program_state.h"
#include "host/acs.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "util/dates.h"

namespace korvel {

namespace {

// Items use a handful of conditions; an index with more than this many
// different ones evaluates the rest each time.
constexpr size_t kMaxRemembered = 64;

struct PassState {
  bool active = false;
  bool haveLastCall = false;
  int64_t lastCall = 0;
  std::string postedFor;  // date and time the moment below belongs to
  int64_t posted = 0;
  std::vector<std::pair<std::string, bool>> conditions;
};

PassState& Pass() {
  static PassState state;
  return state;
}

bool ReadsTheClock(const std::string& condition) {
  return condition.find_first_of("Yy") != std::string::npos;
}

bool IsNew(const NewsIndexRecord& r) {
  const Session& s = Sess();
  PassState& p = Pass();
  if (!p.active) return ItemIsNewer(r.PostDate(), r.PostTime(), s.Caller.LastCallDate, s.Caller.LastCallTime);
  if (!p.haveLastCall) {
    p.lastCall = TextDateSeconds(s.Caller.LastCallDate, s.Caller.LastCallTime);
    p.haveLastCall = true;
  }
  // Neighbouring items mostly share their date and time.
  std::string date = r.PostDate(), time = r.PostTime();
  if (p.postedFor.size() != date.size() + 1 + time.size() ||
      p.postedFor.compare(0, date.size(), date) != 0 ||
      p.postedFor.compare(date.size() + 1, std::string::npos, time) != 0) {
    p.posted = TextDateSeconds(date, time);
    p.postedFor.assign(date).push_back('\0');
    p.postedFor.append(time);
  }
  return p.lastCall <= p.posted;
}

bool Allows(const std::string& condition) {
  int16_t user = static_cast<int16_t>(Sess().Caller.UserNumber & 0xFFFF);
  PassState& p = Pass();
  if (!p.active || ReadsTheClock(condition)) return AcsAllows(user, condition);
  for (const auto& [text, result] : p.conditions)
    if (text == condition) return result;
  bool result = AcsAllows(user, condition);
  if (p.conditions.size() < kMaxRemembered) p.conditions.emplace_back(condition, result);
  return result;
}

bool Available(const NewsIndexRecord& r) {
  bool readOnce = r.ReadOnce();
  bool dateRule = !readOnce || Program().AllDates || IsNew(r);
  return dateRule && Allows(r.ReadAcs());
}

}  // namespace

AvailabilityPass::AvailabilityPass() : outermost_(!Pass().active) {
  if (outermost_) {
    Pass() = PassState{};
    Pass().active = true;
  }
}

AvailabilityPass::~AvailabilityPass() {
  if (outermost_) Pass() = PassState{};
}

bool IsAvailable() { return Available(CurrentRecord()); }

uint16_t CountAvailable(NewsSnapshot& store) {
  AvailabilityPass pass;  // nothing moves while the index is counted
  const int32_t records = store.RecordCount();
  uint16_t count = 0;
  NewsIndexRecord r;
  // In order: many records per read.
  for (int32_t n = 0; n < records; ++n) {
    store.ReadRecord(n, r);
    if (!r.Deleted() && Available(r)) ++count;
  }
  return count;
}

}  // namespace korvel
