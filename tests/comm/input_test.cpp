// Edited line input, typed by a scripted caller.
#include <string>
#include <vector>

#include "caller_line.h"
#include "comm/input.h"
#include "comm/session.h"

namespace korvel {
namespace {

using testing_support::FieldShown;
using testing_support::RemoteSessionTest;

// The tests queue the caller's keys with Type before they call the input function, because it
// waits for them; Received() then gives what was sent back to the caller.
class InputTest : public RemoteSessionTest {};

struct InputCase {
  const char* name;
  int maximum;
  bool upper;
  std::string preset;
  std::string keys;    // typed by the caller, ending with the enter key
  std::string result;
  std::string echo;    // what the caller sees while typing
  // Cases that leave this out accept the default set, which has to be assigned anew for each case
  // because the session keeps the last one.
  std::string allowed = kDefaultAllowedChars;
  // Zero echoes the typed character itself; another value is sent in its place, while the result
  // keeps the real text.
  char echoChar = 0;
};

TEST_F(InputTest, EditingKeys) {
  // Back one cell, blank it, and back again: the cursor ends where the erased character stood.
  const std::string erase1 = "\b \b";
  // Echo holds only what typing adds, never the preset: 27 preset letters and a Tab at maximum 30
  // send just 3 blanks. With preset "12" and maximum 3, "3" fits, "4" and "5" are dropped, three
  // backspaces empty the line, the fourth does nothing, and "9" remains. Some literals are split,
  // as in "\x18" "d", because a hex escape would otherwise swallow the following digit.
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
    Sess().AllowedChars = c.allowed;
    Sess().PresetInput = c.preset;
    Sess().EchoChar = c.echoChar;
    line().Type(c.keys);
    EXPECT_EQ(InputLine(c.maximum, c.upper), c.result);
    EXPECT_EQ(Received(), c.echo);
    // InputLine uses the preset up, so it does not turn up again in the next input.
    EXPECT_EQ(Sess().PresetInput, "");
  }
}

// The plain forms of the keys; the table below also spells out other forms of them, such as ESC O
// D and ESC [ 1 ; 5 D for Left.
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F", kDelete = "\x1b[3~";

TEST_F(InputTest, CursorAndEditingKeysWithinTheTypedText) {
  struct Case {
    const char* name;
    int maximum;
    std::string preset, keys;  // the keys before Enter
    std::string result;
    size_t col;                // where the cursor stands then
    char echoChar = 0;
  };
  // In the second case both Left forms move from the end of "ad" to its start, "x" goes in at 0,
  // Right passes the "a", and "c" lands at 2, giving "xacd" with the cursor at 3. In the Ctrl-Y
  // case three Lefts put the cursor right after "cd"; the word and the blank before it go, leaving
  // "ab ef" and column 2.
  const Case cases[] = {
      {"typing inserts at the cursor", 20, "", "ac" + kLeft + "b", "abc", 2},
      {"the application-mode and modified forms", 20, "", "ad\x1bOD\x1b[1;5Dx" + kRight + "c", "xacd", 3},
      {"Home and End", 20, "", "bc" + kHome + "a" + kEnd + "d", "abcd", 4},
      {"Home and End as ESC [ n ~ and SS3", 20, "", "bc\x1b[1~a\x1b[4~d\x1bOHz\x1bOF!", "zabcd!", 6},
      {"Delete takes the character under the cursor", 20, "", "abc" + kHome + kDelete, "bc", 0},
      {"Delete at the end does nothing", 20, "", "abc" + kDelete, "abc", 3},
      {"Backspace takes the one before", 20, "", "abc" + kLeft + "\b", "ac", 1},
      {"Backspace at the start does nothing", 20, "", "abc" + kHome + "\b", "abc", 0},
      {"Left at the start and Right at the end do nothing", 20, "", kLeft + "a" + kRight + kRight, "a", 1},
      {"a preset is edited as typed text", 20, "Harbor News", kHome + kRight + kRight + kRight + kRight + kRight +
       "u" + kEnd + "!", "Harbour News!", 13},
      {"a full line moves and shrinks but takes nothing", 3, "", "abc" + kHome + "x" + kRight + kDelete + "y", "ayc", 2},
      {"Tab inserts blanks at the cursor", 20, "", "ab" + kLeft + "\t", "a     b", 6},
      {"Ctrl-Y takes the word before the cursor", 20, "", "ab cd ef" + kLeft + kLeft + kLeft + "\x19", "ab ef", 2},
      {"Ctrl-X empties the line from anywhere", 20, "", "abc" + kLeft + kLeft + "\x18z", "z", 1},
      {"the other keys do nothing", 20, "", "a\x1b[A\x1b[B\x1b[5~\x1b[6~\x1b[2~\x1bOP\x1b[15~\x1b[24;2~b", "ab", 2},
      {"the echo character", 20, "", "ac" + kLeft + "b", "abc", 2, '*'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sess().AllowedChars = kDefaultAllowedChars;
    Sess().PresetInput = c.preset;
    Sess().EchoChar = c.echoChar;
    // InputLine does not send the preset itself. Without this the field built from the received
    // bytes would lack those cells.
    SendText(c.preset);  // as the asking questions show it
    line().Type(c.keys + "\r");
    EXPECT_EQ(InputLine(c.maximum, false), c.result);
    // Compares the field as the caller ends up seeing it, not the exact bytes, which FieldRedraw's
    // own test below pins down.
    const FieldShown field(Received());
    EXPECT_EQ(field.cells, c.echoChar != 0 ? std::string(c.result.size(), c.echoChar) : c.result);
    EXPECT_EQ(field.col, c.col);
  }
}

// The bytes of a change inside the line: back to where it starts, the rest
// of the line retyped, and back to the cursor.
TEST(FieldRedraw, FromTheFirstChangeOnAndBackToTheCursor) {
  struct Case {
    const char* name;
    std::string before;
    size_t beforeCol;
    std::string after;
    size_t afterCol;
    std::string bytes;
  };
  // Taking "abc" at 2 to "ac" at 1: one step back, "c" over the old "b", a blank over the old "c",
  // then two steps back from 3 to 1. Moving the cursor forward retypes the characters it passes,
  // so 0 to 2 in "abc" sends "ab".
  const Case cases[] = {
      {"a character typed at the end", "ab", 2, "abc", 3, "c"},
      {"Backspace at the end", "abc", 3, "ab", 2, "\b \b"},
      {"the whole line erased", "abc", 3, "", 0, "\b\b\b   \b\b\b"},
      {"a character put in", "ac", 1, "abc", 2, "bc\b"},
      {"Backspace inside", "abc", 2, "ac", 1, "\bc \b\b"},
      {"Delete inside", "abc", 1, "ac", 1, "c \b\b"},
      {"the cursor back", "abc", 3, "abc", 1, "\b\b"},
      {"the cursor on", "abc", 0, "abc", 2, "ab"},
      {"nothing", "abc", 1, "abc", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldRedraw(c.before, c.beforeCol, c.after, c.afterCol), c.bytes) << c.name;
  }
}

TEST_F(InputTest, InputStopsWhenTheCallerIsGone) {
  // A carrier hook that returns instead of ending the door.
  static bool called = false;
  // The flag is static so that the hook, a lambda without captures, can set it. It therefore keeps
  // its value if the test is run again in the same process.
  called = false;
  Sess().Hooks.CarrierLostHook = [] {
    called = true;
    Sess().Online = false;
  };
  Sess().PresetInput = "ab";
  line().HangUp();
  // No Enter was typed: the call comes back because the line is gone, and returns the text held so
  // far, here the preset.
  EXPECT_EQ(InputLine(10, false), "ab");
  EXPECT_TRUE(called);
  // Puts the usual hook back, so that a later loss of carrier does not run this test's lambda.
  Sess().Hooks.CarrierLostHook = CarrierLost;
}

TEST_F(InputTest, GetKeyInWaitsForAnAnswer) {
  // The "x" is in neither answer set and is passed over, the small "q" matches "Q" and comes back
  // as a capital, and the CR stays queued for the second call. None of it is echoed.
  line().Type("xq\r");
  EXPECT_EQ(GetKeyIn("\rQ"), 'Q');
  EXPECT_EQ(GetKeyIn("\rQ"), '\r');
  EXPECT_EQ(Received(), "");
}

TEST(CharacterSets, DefaultAndGeneral) {
  ASSERT_EQ(kDefaultAllowedChars.size(), 95u);
  EXPECT_EQ(kDefaultAllowedChars.substr(52, 10), "1234567890");
  EXPECT_EQ(kDefaultAllowedChars.back(), '|');
  // The general set adds the 128 codes from 127 to 254 after the default ones, 223 in all.
  ASSERT_EQ(kGeneralChars.size(), 95u + 128u);
  EXPECT_EQ(kGeneralChars.substr(0, 95), kDefaultAllowedChars);
  // The cast matters where char is signed: codes above 127 would otherwise compare as negative
  // numbers.
  EXPECT_EQ(static_cast<uint8_t>(kGeneralChars[95]), 127);
  EXPECT_EQ(static_cast<uint8_t>(kGeneralChars.back()), 254);
}

}  // namespace
}  // namespace korvel
