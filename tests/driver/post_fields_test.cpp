#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/post_function.h"
#include "driver/program_state.h"
#include "platform/os/clock.h"

namespace korvel {
namespace {

class PostFieldsTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetClock(); }
  static void SetDay(int year, int month, int day) {
    platform::DateTime now;
    now.year = year, now.month = month, now.day = day, now.hour = 12;
    platform::SetClock(now);
  }
  // The run of "korvel POST" whose words after the function make the
  // option text.
  static NewsIndexRecord Fields(const std::string& optionText) {
    ProgramState p;
    p.OptionText = optionText;
    p.params = {"korvel", "POST"};
    for (size_t at = 0, end; at < optionText.size(); at = end + 1) {
      end = std::min(optionText.find(' ', at), optionText.size());
      if (end > at) p.params.push_back(optionText.substr(at, end - at));
    }
    p.HostSysopName = "Dravik Quelnor";
    NewsIndexRecord rec;
    rec.bytes.fill(0x55);  // everything POST does not set must end up zero
    SetPostFields(p, rec);
    return rec;
  }
};

TEST_F(PostFieldsTest, DefaultsWithoutOptions) {
  SetDay(1993, 11, 6);
  NewsIndexRecord rec = Fields(" C:\\NEWS\\TODAY.TXT ");
  EXPECT_EQ(rec.Title(), "Autoposted News");
  // Without /F the author falls back to the sysop name that Fields put into the state.
  EXPECT_EQ(rec.Author(), "Dravik Quelnor");
  EXPECT_EQ(rec.ReadAcs(), "s0");
  EXPECT_TRUE(rec.ReadOnce());
  EXPECT_FALSE(rec.Abortable());
  EXPECT_EQ(rec.DeletionDays(), 0);
  EXPECT_EQ(rec.ReadingPause(), 0);
  EXPECT_EQ(rec.PostDate(), "11/06/93");
  EXPECT_EQ(rec.PostTime(), "12:00");
  // Bytes behind the texts and the reserved area are cleared.
  for (size_t i = 120; i < NewsIndexRecord::kSealedBytes; ++i) EXPECT_EQ(rec.bytes[i], 0) << i;
  // The title field starts at 15, one byte precedes its characters and "Autoposted News" has 15 of
  // them, so byte 31 is the first behind the text.
  EXPECT_EQ(rec.bytes[15 + 1 + 15], 0) << "behind the title";
}

TEST_F(PostFieldsTest, OptionsTakeTheirValues) {
  struct Case {
    std::string optionText;
    std::string title, author, acs;
    bool readOnce, abortable;
    int deletion, pause;
  } cases[] = {
      {" F.TXT /S:s50*f30 ", "Autoposted News", "Dravik Quelnor", "s50|f30", true, false, 0, 0},
      {" F.TXT /D:14 /P:5 /A /E /T\"Two Words\" ", "Two Words", "Dravik Quelnor", "s0", false, true, 14, 5},
      {" f.txt /t\"lower case option\" /f\"Ann Other\" ", "lower case option", "Ann Other", "s0", true, false, 0, 0},
      // Without a closing quote the value runs to the end of the option text,
      // the blank that ends it included.
      {" F.TXT /F\"Open ended ", "Autoposted News", "Open ended ", "s0", true, false, 0, 0},
      {" F.TXT /T\"A title well beyond thirty characters\" ", "A title well beyond thirty cha", "Dravik Quelnor",
       "s0", true, false, 0, 0},
      {" F.TXT /D:300 /P:x1 ", "Autoposted News", "Dravik Quelnor", "s0", true, false, 300 & 0xFF, 0},
      {" F.TXT /D:12345 ", "Autoposted News", "Dravik Quelnor", "s0", true, false, 1234 & 0xFF, 0},
      // UTF-8 typed on a Linux terminal is stored as CP437, cut to thirty
      // characters once it is; /B keeps the bytes, and only as a word of
      // its own (not inside the file's path).
      {" F.TXT /T\"Café — “news”\" /F\"Zoë\" /S:s10*é ", "Caf\x82 - \"news\"",
       "Zo\x89", "s10|\x82", true, false, 0, 0},
      {" F.TXT /T\"" + std::string(16, 'x') + "éééééééééé"
       "éééééé\" ", std::string(16, 'x') + std::string(14, '\x82'), "Dravik Quelnor",
       "s0", true, false, 0, 0},
      {" F.TXT /b /T\"Café\" ", "Caf\xC3\xA9", "Dravik Quelnor", "s0", true, false, 0, 0},
      {" /srv/bbs/F.TXT /T\"Café\" ", "Caf\x82", "Dravik Quelnor", "s0", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    NewsIndexRecord rec = Fields(c.optionText);
    SCOPED_TRACE(c.optionText);
    EXPECT_EQ(rec.Title(), c.title);
    EXPECT_EQ(rec.Author(), c.author);
    EXPECT_EQ(rec.ReadAcs(), c.acs);
    EXPECT_EQ(rec.ReadOnce(), c.readOnce);
    EXPECT_EQ(rec.Abortable(), c.abortable);
    EXPECT_EQ(rec.DeletionDays(), c.deletion);
    EXPECT_EQ(rec.ReadingPause(), c.pause);
  }
}

}  // namespace
}  // namespace korvel
