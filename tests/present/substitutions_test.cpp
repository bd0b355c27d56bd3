// Visible length, caller-name codes and header @-codes.
#include "present/substitutions.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "comm/session.h"
#include "host/host_files.h"
#include "present/presentation.h"
#include "store/news_record.h"

namespace korvel {
namespace {

TEST(VisibleLength, PipeCodesCountForNothing) {
  const std::pair<const char*, int> cases[] = {
      {"|09|16 Word", 5}, {"a|b", 3},  {"|3x", 3},   {"|x1", 3}, {"|", 1},
      {"ab|1", 4},        {"||12", 1}, {"|299", 1},  {"", 0},    {"|30", 3},
      {"|0|09", 2},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(VisibleLength(text), length) << text;
  // Codes and near-codes at every place of a sixteen-byte block and across
  // blocks, and a bar at the very end: three codes.
  for (size_t shift = 0; shift < 20; ++shift) {
    const std::string text =
        std::string(shift, 'a') + "|12" + std::string(20, 'b') + "|07|3|30|2a||12|x|/0|0:|";
    EXPECT_EQ(VisibleLength(text), static_cast<int>(text.size()) - 9) << text;
  }
  // More codes in each place than a byte can count.
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "|07x|1";
  EXPECT_EQ(VisibleLength(many), 3 * 3000);
}

// A caller's name and handle, a line, and the line with his values put in.
struct NameCase {
  const char* name;
  const char* handle;
  const char* line;
  const char* expected;
};

void ExpectEachSubstituted(const std::function<std::string(const SessionCaller&, const std::string&)>& substitute,
                           std::span<const NameCase> cases) {
  SessionCaller caller;
  for (const NameCase& c : cases) {
    caller.UserName = c.name;
    caller.UserHandle = c.handle;
    EXPECT_EQ(substitute(caller, c.line), c.expected) << c.line;
  }
}

TEST(SubstituteNames, CallerNameCodes) {
  const NameCase cases[] = {
      {"John Quincy Public", "JQ", "%NAME%|%FIRST%|%LAST%|%HANDLE%",
       "John Quincy Public|John|Public|JQ"},
      {"Sysop", "S", "%FIRST% %LAST%", "Sysop Sysop"},
      {" Lead", "L", "[%FIRST%][%LAST%]", "[][Lead]"},
      {"Ann Bee", "x", "%name% %First%", "%name% %First%"},  // upper case only
      // The inserted handle is not searched again.
      {"Ann Bee", "%HANDLE%", "Hi %HANDLE%!", "Hi %HANDLE%!"},
      {"Ann Bee", "A", "%FIRST%%FIRST%", "AnnAnn"},
  };
  ExpectEachSubstituted(SubstituteNames, cases);
  SessionCaller caller;
  caller.UserName = std::string(100, 'n');
  EXPECT_EQ(SubstituteNames(caller, "%NAME%%NAME%%NAME%"), std::string(255, 'n'));
}

// For the command interpreter the caller's values lose what it would read
// as code; the SysOp's own text of the line stays as he wrote it.
TEST(SubstituteNames, ForTheInterpreterTheCallersValuesStayText) {
  const NameCase cases[] = {
      {"E $(touch /tmp/x);id>&2", "`touch /tmp/y`", "echo %NAME% %HANDLE% >out.txt",
       "echo E __touch /tmp/x__id__2 _touch /tmp/y_ >out.txt"},
      {"Ann $HOME Bee", "A", "run \"%FIRST%\" '%LAST%' && x|y;z", "run \"Ann\" 'Bee' && x|y;z"},
      {"Ann \"quoted\" Bee", "A", "x %NAME%", "x Ann _quoted_ Bee"},
      {"John Q. Public", "J\x81rgen", "%NAME%,%HANDLE%", "John Q. Public,J\x81rgen"},
      // A value never brings a code of its own: neither a name code nor a
      // program macro (%R) can come out of it.
      {"Ann %HANDLE%", "%R", "x %NAME% %HANDLE%", "x Ann _HANDLE_ _R"},
      {"Ann", "A", "no codes; left *as is*", "no codes; left *as is*"},
  };
  ExpectEachSubstituted(SubstituteNamesForInterpreter, cases);
  SessionCaller caller;
  caller.UserName = std::string(100, ';');
  EXPECT_EQ(SubstituteNamesForInterpreter(caller, "%NAME%%NAME%%NAME%"), std::string(255, '_'));
}

class HeaderCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    item_.SetPostDate("11/06/93");
    item_.SetPostTime("10:00");
    item_.SetTitle("Title");
    item_.SetAuthor("Auth");
    view_.Settings.DataBaseName = "NEWS";
    caller_.LastCallDate = "11/01/93";
    caller_.LastCallTime = "00:00";
  }
  std::string Substituted(const std::string& line) const { return SubstituteHeaderCodes(view_, item_, line); }

  HostValues host_;
  SessionCaller caller_;
  Presentation view_{host_, caller_};
  NewsIndexRecord item_;
};

TEST_F(HeaderCodes, EachCodeInItsPlace) {
  const std::string b13(13, ' ');
  const std::pair<const char*, std::string> cases[] = {
      {"[@1|]", "[11/06/93]"},
      {"[@2|]", "[November 6th, 1993 ]"},  // 18 characters centred in 19
      {"[@2]", "[November 6th, 1993 ]"},
      {"[@3|]", "[Sat Nov 6, 1993]"},  // 15 characters: wider than 14, not cut
      {"[@4|]", "[Saturday November 6th, 1993 ]"},  // 27 characters in 28
      {"[@4]", "[Saturday November 6th, 1993 ]"},
      {"[@5|@5@6|@6]", "[NNNewNew]"},
      {"[@7|]", "[" + b13 + "Auth" + b13 + "]"},
      {"[@8]", "[Title" + std::string(25, ' ') + "]"},
      {"[@0|]", "[ NEWS ]"},
      {"[@0]", "[NEWS  ]"},
      {"@1|@1", "11/06/9311/06/93"},
      {"@9 @", "@9 @"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(Substituted(line), expected) << line;

  caller_.LastCallDate = "11/07/93";  // the item is old now
  EXPECT_EQ(Substituted("@5|@6"), "OOld");
  item_.SetPostDate("11/16/93");
  EXPECT_EQ(Substituted("[@3]"), "[Tue Nov 16, 1993]");
}

}  // namespace
}  // namespace korvel
