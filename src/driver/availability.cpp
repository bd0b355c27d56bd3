#include "driver/availability.h"

#include "comm/session.h"
#include "driver/program_state.h"
#include "host/acs.h"
#include "platform/dos_file.h"
#include "store/news_files.h"
#include "util/dates.h"

namespace korvel {

namespace {

bool Available(const NewsIndexRecord& r) {
  const Session& s = Sess();
  bool isNew = ItemIsNewer(r.PostDate(), r.PostTime(), s.LastCallDate, s.LastCallTime);
  bool dateRule = (isNew && r.ReadOnce()) || !r.ReadOnce() || Program().AllDates;
  return dateRule && AcsAllows(static_cast<int16_t>(s.UserNumber & 0xFFFF), r.ReadAcs());
}

}  // namespace

bool IsAvailable() { return Available(CurrentRecord()); }

uint16_t CountAvailable() {
  platform::DosFile index;
  index.Open(IndexFileName(), ShareMode(platform::mode::kReadDenyNone));
  int32_t records = RecordCount(index);
  uint16_t count = 0;
  NewsIndexRecord r;
  index.Seek(0);
  for (int32_t n = 0; n < records; ++n) {
    index.ReadExact(r.bytes.data(), r.bytes.size());
    if (!r.Deleted() && Available(r)) ++count;
  }
  index.Close();
  return count;
}

}  // namespace korvel
