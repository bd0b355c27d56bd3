#include "driver/availability.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "comm/session.h"
#include "driver/program_state.h"
#include "host/acs.h"
#include "platform/os/dos_file.h"
#include "store/news_files.h"
#include "store/news_snapshot.h"
#include "util/dates.h"

namespace korvel {

namespace {

constexpr size_t kRecordsPerRead = 512;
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
  platform::DosFile& index = store.Index();
  int32_t records = RecordCount(index);
  uint16_t count = 0;
  NewsIndexRecord r;
  std::string block;
  index.Seek(0);
  // Many records per read, then each one copied out of the block.
  for (int32_t n = 0; n < records;) {
    size_t take = std::min<size_t>(kRecordsPerRead, static_cast<size_t>(records - n));
    block.resize(take * NewsIndexRecord::kSize);
    index.ReadExact(block.data(), block.size());
    for (size_t k = 0; k < take; ++k) {
      std::memcpy(r.bytes.data(), block.data() + k * NewsIndexRecord::kSize, NewsIndexRecord::kSize);
      if (!r.Deleted() && Available(r)) ++count;
    }
    n += static_cast<int32_t>(take);
  }
  return count;
}

}  // namespace korvel
