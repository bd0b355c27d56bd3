// The rules of the settings questions that need no caller: the key-by-key
// entry of the posting date and time, what they accept, and the numeric
// answers.
#include "author/item_prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/caller_line.h"

namespace korvel {
namespace {

// Keys typed into a stamp field, "<", ">", "^", "$" and "#" standing for
// Left, Right, Home, End and Delete: the answer and the bytes the screen got.
struct Typed {
  std::string answer, screen;
};
Typed TypeKeys(const std::string& keys, size_t limit) {
  StampField field(limit);
  Typed t;
  for (char c : keys) {
    const std::string cursorKeys = "<>^$#";
    const uint8_t scans[] = {kLeftScan, kRightScan, kHomeScan, kEndScan, kDeleteScan};
    const size_t at = cursorKeys.find(c);
    t.screen += field.Key(at == std::string::npos ? KeyStroke{c, 0} : KeyStroke{0, scans[at]});
  }
  t.answer = field.Answer();
  return t;
}

TEST(StampEntry, DateAndTimeFieldsTakeDigitsKeyByKey) {
  struct Case {
    const char* keys;
    size_t limit;
    const char* answer;
    const char* screen;
  };
  const Case cases[] = {
      {"123193", 8, "12/31/93", "12/31/93"},
      {"1231939", 8, "12/31/93", "12/31/93"},   // no room for a ninth character
      {"12\b", 8, "1", "12/\b\b  \b\b"},       // the inserted "/" goes with the digit before it
      {"1231\b", 8, "12/3", "12/31/\b\b  \b\b"},
      {"123\b", 8, "12/", "12/3\b \b"},
      {"\b1\b\b", 8, "", "1\b \b"},           // nothing to erase on an empty field
      {"1a2-3 ", 8, "12/3", "12/3"},             // other keys do nothing
      {"2359", 5, "23:59", "23:59"},
      {"23591", 5, "23:59", "23:59"},            // a sixth digit is ignored
      {"23\b", 5, "2", "23:\b\b  \b\b"},
      {"2359\b\b", 5, "23:", "23:59\b \b\b \b"},  // the ":" stays while a minute digit goes
  };
  for (const Case& c : cases) {
    Typed t = TypeKeys(c.keys, c.limit);
    EXPECT_EQ(t.answer, c.answer) << c.keys;
    EXPECT_EQ(t.screen, c.screen) << c.keys;
  }
}

// Inside the field the digits move along and the separators stay where
// they belong; the screen shows the answer with the cursor in its place.
TEST(StampEntry, TheCursorKeysMoveOverTheDigits) {
  struct Case {
    const char* keys;
    size_t limit;
    const char* answer;
    size_t col;
  };
  const Case cases[] = {
      {"1293<<31", 8, "12/31/93", 6},   // a forgotten day put in
      {"01231^#$93", 8, "12/31/93", 8},  // a digit too many taken out in front
      {"2359<<\b1", 5, "21:59", 3},     // Backspace takes the digit before the cursor
      {"123193<4", 8, "12/31/93", 7},    // a full field takes no digit
      {"<1>>2", 5, "12:", 3},            // no moving past either end
      {"12^>#4", 5, "14:", 3},
  };
  for (const Case& c : cases) {
    Typed t = TypeKeys(c.keys, c.limit);
    EXPECT_EQ(t.answer, c.answer) << c.keys;
    const testing_support::FieldShown shown(t.screen);
    EXPECT_EQ(shown.cells, c.answer) << c.keys;
    EXPECT_EQ(shown.col, c.col) << c.keys;
  }
}

TEST(StampEntry, AcceptedDatesAndTimes) {
  struct Case {
    const char* answer;
    bool accepted;
  };
  const Case dates[] = {{"12/31/93", true}, {"13/01/93", false}, {"00/00/00", true}, {"12/32/93", false},
                        {"12/3", false},    {"", false},         {"01/31/99", true}};
  for (const Case& c : dates) EXPECT_EQ(DateAccepted(c.answer), c.accepted) << c.answer;
  const Case times[] = {{"23:59", true}, {"24:00", false}, {"12:60", false}, {"00:00", true},
                        {"1", false},    {"", false}};
  for (const Case& c : times) EXPECT_EQ(TimeAccepted(c.answer), c.accepted) << c.answer;
}

TEST(NumericAnswer, UpTo255IsTakenAndEmptyIsZero) {
  struct Case {
    const char* answer;
    bool accepted;
    int value;
  };
  const Case cases[] = {{"", true, 0},     {"0", true, 0},     {"7", true, 7},    {"255", true, 255},
                        {"256", false, 0}, {"300", false, 0},  {"999", false, 0}, {"007", true, 7}};
  for (const Case& c : cases) {
    uint8_t value = 99;
    EXPECT_EQ(ByteAnswer(c.answer, value), c.accepted) << c.answer;
    if (c.accepted) {
      EXPECT_EQ(value, c.value) << c.answer;
    }
  }
}

}  // namespace
}  // namespace korvel
