// Which records a caller may read, counted over a whole index and asked one
// record at a time.
#include "driver/availability.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comm/session.h"
#include "driver/program_state.h"
#include "fixture/host_fixture.h"
#include "host/host_files.h"
#include "platform/os/clock.h"
#include "store/news_files.h"
#include "store/news_record.h"
#include "store/news_snapshot.h"
#include "store/store_settings.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

class Availability : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.ProgramDir = dir_ + "/";
    fixture::UserDescription user;
    user.Level = 50;
    user.DValue = 10;
    user.LetterFlags = "AB";
    host_.User.bytes = fixture::UserRecord(user);
    Session& s = Sess();
    s.Caller.UserNumber = 3;
    s.Caller.LastCallDate = "11/01/93";
    s.Caller.LastCallTime = "12:00";
    s.ComSpeed = 2400;
    s.Caller.SecondsLeft = 3600;
    SetTime(10, 0);
  }
  void TearDown() override {
    platform::ResetClock();
  }
  static void SetTime(int hour, int minute) {
    platform::DateTime now;
    now.year = 1993, now.month = 11, now.day = 6, now.hour = hour, now.minute = minute;
    platform::SetClock(now);
  }
  testing::ScratchDir scratch_{"avail"};
  const std::string dir_ = scratch_.Path();
  HostValues host_;
  StoreSettings files_;
};

TEST_F(Availability, CountAgreesWithEachRecordAskedAlone) {
  // Over a thousand records (several blocks of the index) with a torn tail;
  // repeated conditions, read-once items on both sides of the last call.
  const char* const conditions[] = {"s0", "S60", "S50!FA", "(S100|FB)D10", "FC", "",
                                    "U3", "!U3", "b96", "T70", "Y600", "s20 | d10 FA5"};
  const char* const moments[][2] = {{"11/06/93", "10:00"}, {"11/01/93", "11:59"},
                                    {"11/01/93", "12:00"}, {"10/01/93", "23:00"}};
  std::vector<NewsIndexRecord> records;
  {
    std::ofstream idx(dir_ + "/KORVEL.IDX", std::ios::binary);
    for (int n = 0; n < 1300; ++n) {
      NewsIndexRecord r;
      r.SetPostDate(moments[n % 4][0]);
      r.SetPostTime(moments[n % 4][1]);
      r.SetReadAcs(conditions[n % 12]);
      r.SetReadOnce(n % 3 != 0);
      r.SetDeleted(n % 17 == 0);
      records.push_back(r);
      idx.write(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    }
    idx << std::string(50, 'x');
  }
  std::ofstream(dir_ + "/KORVEL.DAT").flush();
  NewsSnapshot store(files_);
  store.Open();
  for (bool allDates : {false, true}) {
    uint16_t expected = 0;
    for (const NewsIndexRecord& r : records)
      if (!r.Deleted() && IsAvailable(host_, r, allDates)) ++expected;
    EXPECT_GT(expected, 0);
    EXPECT_LT(expected, 1300 - 1300 / 17);
    EXPECT_EQ(CountAvailable(host_, store, allDates), expected) << "all dates " << allDates;
  }
}

TEST_F(Availability, PassRemembersConditionsButNotTheClock) {
  NewsIndexRecord r;
  r.SetPostDate("11/06/93");
  r.SetPostTime("09:00");
  r.SetReadOnce(false);
  AvailabilityPass pass(host_, false);
  // A time-of-day condition follows the clock inside a pass.
  r.SetReadAcs("y600");
  EXPECT_TRUE(pass.IsAvailable(r));
  SetTime(9, 59);
  EXPECT_FALSE(pass.IsAvailable(r));
  // The others answer the same for one text, and differently for another.
  r.SetReadAcs("S50");
  EXPECT_TRUE(pass.IsAvailable(r));
  EXPECT_TRUE(pass.IsAvailable(r));
  r.SetReadAcs("S51");
  EXPECT_FALSE(pass.IsAvailable(r));
  // Read-once: new or not by the posting moment of each record.
  r.SetReadAcs("");
  r.SetReadOnce(true);
  EXPECT_TRUE(pass.IsAvailable(r));
  r.SetPostDate("10/31/93");
  EXPECT_FALSE(pass.IsAvailable(r));
  r.SetPostDate("11/01/93");
  r.SetPostTime("12:00");
  EXPECT_TRUE(pass.IsAvailable(r));
  r.SetPostTime("11:59");
  EXPECT_FALSE(pass.IsAvailable(r));
}

}  // namespace
}  // namespace korvel
