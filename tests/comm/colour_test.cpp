// Colour changes, pipe codes and screen control as the caller and the console
// see them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "caller_line.h"
#include "comm/colour.h"
#include "comm/session.h"
#include "platform/screen/console.h"
#include "platform/screen/text_screen.h"

namespace korvel {
namespace {

using testing_support::RemoteSessionTest;
using testing_support::ScreenText;

class ColourTest : public RemoteSessionTest {
 protected:
  // What the caller received, the console's cells and the colour state and
  // line count after.
  static std::string SentAndShown() {
    std::string seen = Received();
    for (int row = 1; row <= 24; ++row)
      for (int col = 1; col <= 80; ++col) {
        seen.push_back(static_cast<char>(platform::Screen().At(col, row).ch));
        seen.push_back(static_cast<char>(platform::Screen().At(col, row).attr));
      }
    return seen + char(Sess().Colour.CurrentFg) + char(Sess().Colour.CurrentBg) + char(Sess().Colour.BlinkOn) + char(Sess().Colour.ConsoleAttr) +
           std::to_string(Sess().LineCount);
  }

  // A fresh screen and the colour state of `attr`, whatever came before:
  // without colours (TTY) SetAttr leaves the session's state and the
  // console's colour alone.
  static void StartFresh(uint8_t attr) {
    Sess().Colour.CurrentFg = 0;
    Sess().Colour.CurrentBg = 0;
    Sess().Colour.BlinkOn = false;
    Sess().Colour.AnsiBold = false;
    SetAttr(attr);
    Sess().Colour.ConsoleAttr = attr;
    platform::ConsoleSetAttr(attr);
    platform::Screen().ClearWindow();
    Sess().LineCount = 1;
    Received();
  }
};

struct AttrStep {
  uint8_t attr;
  std::string sent;       // what the caller receives for it
  uint8_t consoleAttr;    // the console's attribute afterwards
};

void ExpectSteps(const std::vector<AttrStep>& steps) {
  for (const AttrStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "attribute " << int(step.attr));
    SetAttr(step.attr);
    EXPECT_EQ(testing_support::CallerLine::Shared().Received(), step.sent);
    EXPECT_EQ(CurrentAttr(), step.consoleAttr);
  }
}

// Text placed in the last bytes of a memory page that has no access to the
// page after it: a scan that reads a byte past the text's end there faults.
class PageEnd {
 public:
  PageEnd() {
    pages_ = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(pages_, MAP_FAILED);
    EXPECT_EQ(mprotect(static_cast<char*>(pages_) + size_, size_, PROT_NONE), 0);
  }
  ~PageEnd() { munmap(pages_, 2 * size_); }
  PageEnd(const PageEnd&) = delete;
  PageEnd& operator=(const PageEnd&) = delete;
  std::string_view Place(const std::string& text) {
    char* const at = static_cast<char*>(pages_) + size_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return std::string_view(at, text.size());
  }

 private:
  const size_t size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* pages_ = nullptr;
};

TEST_F(ColourTest, AnsiSequencesFollowThePreviousColour) {
  ExpectSteps({
      {0x1E, "\x1B[1;33;44m", 0x1E},
      {0x1F, "\x1B[1;37;44m", 0x1F},
      {0x17, "\x1B[0;44m", 0x17},
      {0x9E, "\x1B[1;33;44;5m", 0x9E},
      {0x1E, "\x1B[0;1;33;44m", 0x1E},
      {0x1E, "\x1B[44m", 0x1E},  // same foreground: only the background
      // 128 itself is not blink: background 8 has no text of its own
      {0x80, "\x1B[0;30;m", 0x80},
  });
  EXPECT_FALSE(Sess().Colour.BlinkOn);
}

TEST_F(ColourTest, AvatarSendsTheAttributeAndBlinkCodes) {
  Sess().Emulation = 2;
  ExpectSteps({
      {0x1E, std::string("\x16\x01\x1E", 3), 0x1E},
      {0x9E, std::string("\x16\x01\x1E\x16\x02", 5), 0x9E},
      {0x80, std::string("\x16\x01\x80", 3), 0x80},
  });
  EXPECT_EQ(Sess().Colour.CurrentFg, 0);
  EXPECT_EQ(Sess().Colour.CurrentBg, 8);
}

TEST_F(ColourTest, TtyDropsEveryColour) {
  Sess().Emulation = 0;
  SetAttr(0x1E);
  EXPECT_EQ(Sess().LastError, 10);
  SendPipeLine("|09Hello|17 there|16", 0);
  EXPECT_EQ(Received(), "Hello there");
  EXPECT_EQ(CurrentAttr(), 7);
}

struct PipeCase {
  const char* name;
  std::string text;
  std::string sent;
};

TEST_F(ColourTest, PipeCodes) {
  const std::vector<PipeCase> cases = {
      {"start state", "|07x", "\x1B[0;40mx"},
      {"first digit above 2", "a|30b", "a|30b"},
      {"bar last", "ab|", "ab|"},
      {"bar second last", "ab|0", "ab|0"},
      {"letter after bar", "|x1", "|x1"},
      {"digit then letter", "|1x", "|1x"},
      {"background keeps foreground", "|14|17", "\x1B[1;33;40m\x1B[44m"},
      {"bar before a code", "||01", "|\x1B[0;34;40m"},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sess().Colour.CurrentFg = 0;
    Sess().Colour.CurrentBg = 0;
    Sess().Colour.BlinkOn = false;
    SendPipeLine(c.text, 0);
    EXPECT_EQ(Received(), c.sent);
  }
}

TEST_F(ColourTest, PipeCodeWhenForegroundIsAlreadySet) {
  SetAttr(0x07);
  Received();
  SendPipeLine("|07", 1);
  EXPECT_EQ(Received(), "\x1B[40m\r\n");
}

TEST_F(ColourTest, BackgroundCodeKeepsBlinkUntilAForegroundCode) {
  SetAttr(0x9E);
  Received();
  SendPipeLine("|16", 0);
  EXPECT_EQ(Received(), "\x1B[0;1;33;40;5m");
  EXPECT_EQ(CurrentAttr(), 0x8E);
  SendPipeLine("|07", 0);
  EXPECT_EQ(Received(), "\x1B[0;0;40m");
  EXPECT_EQ(CurrentAttr(), 0x07);
  // Codes 24-29 land on blinking attributes through the byte arithmetic.
  SendPipeLine("|24", 0);
  EXPECT_EQ(CurrentAttr(), 0x87);
}

// Runs longer and shorter than the sixteen bytes copied at a time, with the
// bars at every place within such a block: the caller gets every byte and
// code, the console the text in the colours, without the bells of a remote
// session.
TEST_F(ColourTest, PipeLineReachesBothSidesWhateverTheRunLengths) {
  for (size_t before = 0; before < 20; ++before) {
    SCOPED_TRACE(before);
    const std::string head(before, 'a');
    const std::string text = head + "|12Warning\a: |x|14" + std::string(33, 'b') + "|1";
    platform::Screen().ClearWindow();
    platform::Screen().TakeBells();
    SetAttr(7);
    Received();
    SendPipeLine(text, 1);
    EXPECT_EQ(Received(), head + "\x1B[1;31;40mWarning\a: |x\x1B[1;33;40m" + std::string(33, 'b') + "|1\r\n");
    const int row = platform::Screen().CursorRow() - 1;
    const std::string shown = head + "Warning: |x" + std::string(33, 'b') + "|1";
    EXPECT_EQ(ScreenText(row, 1, static_cast<int>(shown.size())), shown);
    if (before > 0) {
      EXPECT_EQ(platform::Screen().At(1, row).attr, 7);
    }
    EXPECT_EQ(platform::Screen().At(static_cast<int>(before) + 1, row).attr, 0x0C);
    EXPECT_EQ(platform::Screen().At(static_cast<int>(before) + 12, row).attr, 0x0E);
    EXPECT_EQ(platform::Screen().TakeBells(), 0);
    EXPECT_EQ(CurrentAttr(), 0x0E);
  }
}

// The one-pass translation of a line against the same line sent piece by
// piece: text with SendText, each code with SetForeground or SetBackground.
// The caller's bytes, the console's cells and the colour state afterwards
// must be the same. Lines are made of pieces of codes and text from a few
// colour states, and of random bars, digits and bells from random colour
// states; both in ANSI and AVATAR. Every line is also sent from the very
// end of a memory page with no access to the page after it: no scan may
// read a byte past the line's end there.
TEST_F(ColourTest, PipeLineIsTheSameAsItsPiecesSentOneByOne) {
  PageEnd pageEnd;
  struct Outcome {
    std::string sent;
    std::string cells;
    int fg, bg, blink, console;
  };
  auto outcome = [] {
    Outcome o;
    o.sent = Received();
    for (int row = 1; row <= 24; ++row)
      for (int col = 1; col <= 80; ++col) {
        o.cells.push_back(static_cast<char>(platform::Screen().At(col, row).ch));
        o.cells.push_back(static_cast<char>(platform::Screen().At(col, row).attr));
      }
    o.fg = Sess().Colour.CurrentFg;
    o.bg = Sess().Colour.CurrentBg;
    o.blink = Sess().Colour.BlinkOn;
    o.console = Sess().Colour.ConsoleAttr;
    return o;
  };
  auto compare = [&](const std::string& text, uint8_t start, bool fromPageEnd = false) {
    SetAttr(start);
    platform::Screen().ClearWindow();
    Received();
    SendPipeLine(fromPageEnd ? pageEnd.Place(text) : std::string_view(text), 1);
    const Outcome once = outcome();

    SetAttr(start);
    platform::Screen().ClearWindow();
    Received();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '|' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '2' &&
          text[i + 2] >= '0' && text[i + 2] <= '9') {
        const int value = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        if (value < 16)
          SetForeground(static_cast<uint8_t>(value));
        else
          SetBackground(static_cast<uint8_t>(value));
        i += 2;
      } else {
        SendText(std::string_view(text).substr(i, 1));
      }
    }
    SendLine("", 1);
    const Outcome pieces = outcome();

    SCOPED_TRACE(testing::Message() << "emulation " << int(Sess().Emulation) << ", start " << int(start)
                                    << (fromPageEnd ? ", at a page's end" : "") << ", text \"" << text << "\"");
    ASSERT_EQ(once.sent, pieces.sent);
    ASSERT_EQ(once.cells, pieces.cells);
    ASSERT_EQ(once.fg, pieces.fg);
    ASSERT_EQ(once.bg, pieces.bg);
    ASSERT_EQ(once.blink, pieces.blink);
    ASSERT_EQ(once.console, pieces.console);
  };
  std::mt19937 random(20261222);
  const std::vector<std::string> pieces = {"|07", "|14", "|16", "|17", "|1", "|", "||", "|3x", "\a",
                                           "a",   "bc ", "\xDB", "1",  "07", std::string(17, 'z')};
  const std::string alphabet = "||||0012349ab \a\xDB";
  const uint8_t fewStarts[] = {0x07, 0x1E, 0x9E};
  for (uint8_t emulation : {uint8_t{1}, uint8_t{2}}) {
    Sess().Emulation = emulation;
    for (int round = 0; round < 300; ++round) {
      std::string text;
      const size_t count = random() % 60;
      for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
      const uint8_t start = fewStarts[random() % 3];
      compare(text, start);
      if (HasFatalFailure()) return;
      compare(text, start, true);
      if (HasFatalFailure()) return;
    }
    for (int round = 0; round < 300; ++round) {
      std::string text;
      const size_t length = random() % 100;
      for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
      const auto start = static_cast<uint8_t>(random() % 256);
      compare(text, start);
      if (HasFatalFailure()) return;
      compare(text, start, true);
      if (HasFatalFailure()) return;
    }
  }
}

// A centred line's blanks are sent before its text without a copy of the
// line: the same bytes and cells as the blanks written into the text.
TEST_F(ColourTest, IndentedPipeLineIsTheLineWithItsBlanks) {
  auto shown = [] {
    std::string cells;
    for (int col = 1; col <= 80; ++col) {
      cells.push_back(static_cast<char>(platform::Screen().At(col, 1).ch));
      cells.push_back(static_cast<char>(platform::Screen().At(col, 1).attr));
    }
    return cells;
  };
  for (int blanks : {-4, 0, 1, 17, 40})
    for (const char* text : {"|12Warning|07: all", "plain", "", "|17|14x"}) {
      SCOPED_TRACE(testing::Message() << blanks << " blanks before \"" << text << "\"");
      SetAttr(0x1E);
      platform::Screen().ClearWindow();
      Received();
      SendIndentedPipeLine(blanks, text, 1);
      const std::string sent = Received(), cells = shown();
      const uint8_t after = CurrentAttr();
      SetAttr(0x1E);
      platform::Screen().ClearWindow();
      Received();
      SendPipeLine(std::string(static_cast<size_t>(std::max(blanks, 0)), ' ') + text, 1);
      EXPECT_EQ(sent, Received());
      EXPECT_EQ(cells, shown());
      EXPECT_EQ(after, CurrentAttr());
    }
}

TEST_F(ColourTest, ClearScreenByEmulation) {
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {0, "\f"}, {1, "\x1B[2J"}, {2, "\f"}};
  for (const auto& [emulation, sent] : cases) {
    Sess().Emulation = emulation;
    platform::Screen().VideoWrite(1, 1, "X", 7);
    Sess().LineCount = 17;
    ClearScreen();
    EXPECT_EQ(Received(), sent);
    EXPECT_EQ(Sess().LineCount, 1);
    EXPECT_EQ(platform::Screen().At(1, 1).ch, ' ');
  }
}

TEST_F(ColourTest, MoveCursorClampsAndRejectsUnknownDirections) {
  platform::TextScreen& screen = platform::Screen();
  screen.GotoXY(10, 5);
  MoveCursor(3, 'u');
  EXPECT_EQ(screen.WhereY(), 2);
  MoveCursor(200, 'L');
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(Sess().LastError, 0);
  MoveCursor(4, 'R');
  EXPECT_EQ(screen.WhereX(), 5);
  MoveCursor(1, 'x');
  EXPECT_EQ(Sess().LastError, 11);
  EXPECT_EQ(screen.WhereX(), 5);
  EXPECT_EQ(Received(), "");  // the caller never sees console cursor moves
}

TEST_F(ColourTest, AnsiLineDrivesTheConsoleAndReachesTheCallerUnchanged) {
  platform::TextScreen& screen = platform::Screen();
  ClearScreen();
  Received();
  const std::string line = "\x1B[3;5HAB\x1B[s\x1B[10;1HCD\x1B[uE\x1B[4mR\x1B[1;32mG";
  ShowAnsiLine(line, 1);
  EXPECT_EQ(Received(), line + "\r\n");
  EXPECT_EQ(ScreenText(3, 5, 3), "ABE");  // E after the restored cursor
  EXPECT_EQ(ScreenText(10, 1, 2), "CD");
  EXPECT_EQ(screen.At(8, 3).ch, 'R');
  EXPECT_EQ(screen.At(8, 3).attr, 0x04);  // underline shows as red
  EXPECT_EQ(screen.At(9, 3).attr, 0x0A);
  EXPECT_TRUE(Sess().Colour.AnsiBold);

  ShowAnsiLine("\x1B[2J", 0);
  EXPECT_EQ(screen.At(5, 3).ch, ' ');
  // The bold state is kept out of the colour bits: 0 resets everything.
  ShowAnsiLine("\x1B[0m", 0);
  EXPECT_EQ(CurrentAttr(), 0x07);
  EXPECT_FALSE(Sess().Colour.AnsiBold);
}

TEST_F(ColourTest, CodeLinesOnlyInTheirEmulation) {
  Sess().Emulation = 0;
  ShowAnsiLine("\x1B[1mX", 1);
  EXPECT_EQ(Sess().LastError, 10);
  ShowAvatarLine("X", 1);
  EXPECT_EQ(Sess().LastError, 10);
  Sess().Emulation = 1;
  ShowAvatarLine("X", 1);
  EXPECT_EQ(Sess().LastError, 10);
  EXPECT_EQ(Received(), "");
}

TEST_F(ColourTest, AvatarLineDrivesTheConsole) {
  Sess().Emulation = 2;
  ClearScreen();
  Received();
  platform::TextScreen& screen = platform::Screen();
  // position row 4 col 2, colour 1Eh, repeat '*' 3 times, blink on, one char
  const std::string line = std::string("\x16\x08\x04\x02", 4) + "\x16\x01\x1E" +
                           std::string("\x19*\x03", 3) + "\x16\x02" + "!";
  ShowAvatarLine(line, 0);
  EXPECT_EQ(Received(), line);
  EXPECT_EQ(ScreenText(4, 2, 4), "***!");
  EXPECT_EQ(screen.At(2, 4).attr, 0x1E);
  EXPECT_EQ(screen.At(5, 4).attr, 0x9E);
  ShowAvatarLine("\f", 0);
  EXPECT_EQ(CurrentAttr(), 3);
  EXPECT_EQ(screen.At(2, 4).ch, ' ');
}

}  // namespace
}  // namespace korvel
