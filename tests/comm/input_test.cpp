// Edited line input, typed by a scripted caller.
#include <string>
#include <vector>

#include "caller_line.h"
#include "comm/input.h"
#include "comm/session.h"

namespace korvel {
namespace {

using testing_support::RemoteSessionTest;

class InputTest : public RemoteSessionTest {};

// One typing session and its outcome. The last two fields have defaults, so a row names them just
// when it needs another character set or an echo character.
struct InputCase {
  const char* name;
  int maximum;
  bool upper;
  std::string preset;
  std::string keys;    // typed by the caller, ending with the enter key
  std::string result;
  std::string echo;    // what the caller sees while typing
  std::string allowed = kDefaultAllowedChars;
  char echoChar = 0;
};

TEST_F(InputTest, EditingKeys) {
  // Steps back, prints a blank over the character and steps back again, which is how one character
  // vanishes from the caller's screen.
  const std::string erase1 = "\b \b";
  // In the preset row "12" leaves room for one key: 3 is taken, 4 and 5 are ignored, three
  // backspaces clear the line, preset included, and the fourth does nothing. A tab adds five
  // blanks, or three when 27 of 30 places are taken. Ctrl-Y on "call me now" erases "now" and the
  // blank before it. Literals such as "\x18" "d" are split because d would otherwise be read as
  // another hex digit.
  const std::vector<InputCase> cases = {
      {"enter on an empty line", 10, false, "", "\r", "", ""},
      {"full line ignores digits and tab", 3, false, "", "1234\t\r", "123", "123"},
      {"full line takes backspace", 3, false, "", "1234\b5\r", "125", "123" + erase1 + "5"},
      {"tab near the end", 30, false, std::string(27, 'a'), "\t\r", std::string(27, 'a') + "   ",
       "   "},
      {"tab on an empty line", 30, false, "", "\t\r", "     ", "     "},
      {"ctrl-y erases the last word", 20, false, "", "call me now\x19\r", "call me",
       "call me now" + erase1 + erase1 + erase1 + erase1},
      {"ctrl-y on one word", 20, false, "", "word\x19\r", "", "word" + erase1 + erase1 + erase1 +
       erase1},
      {"ctrl-y on a letter and a space", 20, false, "", "a \x19\r", "a", "a " + erase1},
      {"ctrl-x", 20, false, "", "abc\x18" "d\r", "d", "abc\b\b\b   \b\b\bd"},
      {"backspace on an empty line", 5, false, "", "\b\bx\r", "x", "x"},
      // Today's terminals send DEL for Backspace.
      {"DEL is backspace", 5, false, "", "4\x7f" "3\r", "3", "4" + erase1 + "3", "0123456789"},
      {"DEL is backspace in the general set too", 5, false, "", "ab\x7f\r", "a", "ab" + erase1, kGeneralChars},
      {"keys outside the set are ignored", 5, false, "", "a1b2\r", "12", "12", "0123456789"},
      {"upper-casing before the check", 5, true, "", "yxn\r", "YN", "YN", "YN"},
      {"no upper-casing", 5, false, "", "yY\r", "Y", "Y", "YN"},
      {"preset leaves room for one", 3, false, "12", "345\b\b\b\b9\r", "9",
       "3" + erase1 + erase1 + erase1 + "9", "0123456789"},
      {"echo character", 10, false, "", "abc\r", "abc", "***", kDefaultAllowedChars, '*'},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // These settings stay in the session, so every case sets all three and none inherits a value
    // from the row before.
    Sess().AllowedChars = c.allowed;
    Sess().PresetInput = c.preset;
    Sess().EchoChar = c.echoChar;
    // The keys are queued before InputLine runs; the enter key at their end is what makes it
    // return.
    line().Type(c.keys);
    EXPECT_EQ(InputLine(c.maximum, c.upper), c.result);
    // Neither the preset text nor the enter key is echoed: the preset row begins with "3", not
    // with "12".
    EXPECT_EQ(Received(), c.echo);
    EXPECT_EQ(Sess().PresetInput, "");
  }
}

TEST_F(InputTest, InputStopsWhenTheCallerIsGone) {
  // A carrier hook that returns instead of ending the door.
  static bool called = false;
  called = false;
  Sess().Hooks.CarrierLostHook = [] {
    called = true;
    Sess().Online = false;
  };
  Sess().PresetInput = "ab";
  line().HangUp();
  // What the line held when the carrier went, here the preset text, is returned and not thrown
  // away.
  EXPECT_EQ(InputLine(10, false), "ab");
  EXPECT_TRUE(called);
  Sess().Hooks.CarrierLostHook = CarrierLost;
}

TEST_F(InputTest, GetKeyInWaitsForAnAnswer) {
  // The x is in neither position of the set and is dropped, and q matches as "Q". The enter key
  // stays queued for the second call, and nothing is echoed.
  line().Type("xq\r");
  EXPECT_EQ(GetKeyIn("\rQ"), 'Q');
  EXPECT_EQ(GetKeyIn("\rQ"), '\r');
  EXPECT_EQ(Received(), "");
}

TEST(CharacterSets, DefaultAndGeneral) {
  // An assertion, because substr below throws if the set is shorter than its start position. The
  // digits take places 52 to 61, with 0 last.
  ASSERT_EQ(kDefaultAllowedChars.size(), 95u);
  EXPECT_EQ(kDefaultAllowedChars.substr(52, 10), "1234567890");
  EXPECT_EQ(kDefaultAllowedChars.back(), '|');
  // The general set adds codes 127 to 254, which makes 128, so 255 is not in it. The casts below
  // are needed because char may be signed.
  ASSERT_EQ(kGeneralChars.size(), 95u + 128u);
  EXPECT_EQ(kGeneralChars.substr(0, 95), kDefaultAllowedChars);
  EXPECT_EQ(static_cast<uint8_t>(kGeneralChars[95]), 127);
  EXPECT_EQ(static_cast<uint8_t>(kGeneralChars.back()), 254);
}

}  // namespace
}  // namespace korvel
