// The console's interpreter of ANSI and AVATAR lines on the console's
// screen model, line by line with the colour and saved cursor carried on:
// - every position the interpreter goes to is on the 80 x 25 screen, and
//   the cursor stays inside the text window, the saved one on the screen;
// - the text it writes is the line without its codes, as a reading of the
//   codes written here from their rules gives it (AVATAR with the colour
//   each character is written in);
// - the screen model, which keeps written text and applies it when it is
//   looked at (leaving out what would scroll away unseen), shows the same
//   cells, cursor and bells as one that applies every piece at once.
//
// Input: byte 0 the codes (bit 0: AVATAR, else ANSI) and the window (bits
// 1-2: the whole screen, above a status line, below one, or the window of
// bytes 1-4); the rest are the lines, each ended by LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/screen/console_codes.h"
#include "platform/screen/text_screen.h"

namespace {

using korvel::platform::CodeScreen;
using korvel::platform::CodeState;
using korvel::platform::TextScreen;

using fuzz_check::Check;

// The screen model as the interpreter's screen; `eager` applies each piece
// of text at once. Records the text written and its colour.
class ModelScreen final : public CodeScreen {
 public:
  ModelScreen(TextScreen& screen, bool eager) : screen_(screen), eager_(eager) {}
  void Write(std::string_view text, uint8_t attr) override {
    screen_.SetAttr(attr);
    screen_.Write(text);
    if (eager_) (void)screen_.CursorCol();
    written += text;
    attrs.insert(attrs.end(), text.size(), attr);
  }
  void SetAttr(uint8_t attr) override { screen_.SetAttr(attr); }
  int CursorX() const override { return screen_.WhereX(); }
  int CursorY() const override { return screen_.WhereY(); }
  void Goto(int col, int row) override {
    Check(col >= 1 && col <= TextScreen::kCols && row >= 1 && row <= TextScreen::kRows);
    screen_.GotoXY(col, row);
  }
  void Clear(uint8_t attr) override {
    screen_.SetAttr(attr);
    screen_.ClearWindow();
  }
  void ClearToEol(uint8_t attr) override {
    screen_.SetAttr(attr);
    screen_.ClearToEol();
  }

  std::string written;
  std::vector<uint8_t> attrs;

 private:
  TextScreen& screen_;
  bool eager_;
};

bool AnsiFinal(char c) { return std::string_view("ABCDHJKfmsu").find(c) != std::string_view::npos; }

// ANSI: ESC [ up to a final letter is a code; one that the line's end cuts
// off is dropped; any other ESC is text.
std::string AnsiText(std::string_view line) {
  std::string text;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == 27 && i + 1 < line.size() && line[i + 1] == '[') {
      size_t j = i + 2;
      while (j < line.size() && !AnsiFinal(line[j])) ++j;
      i = j + 1;
    } else {
      text.push_back(line[i++]);
    }
  }
  return text;
}

// AVATAR: form feed clears in colour 3; 22 and a command 1-8 (1 with a
// colour, 8 with a row and a column) acts, 22 and any other byte are two
// characters; 25, a character and a count repeat it, cut off it drops the
// rest of the line. The colour of every character written comes along.
void AvatarText(std::string_view line, uint8_t& attr, std::string& text, std::vector<uint8_t>& attrs) {
  auto put = [&](char c) {
    text.push_back(c);
    attrs.push_back(attr);
  };
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == 12) {
      attr = 3;
      ++i;
    } else if (c == 22 && i + 1 < n) {
      const unsigned char command = static_cast<unsigned char>(line[i + 1]);
      if (command < 1 || command > 8) {
        put(line[i]);
        put(line[i + 1]);
        i += 2;
      } else if (command == 1) {
        if (i + 2 < n) attr = static_cast<uint8_t>(line[i + 2]);
        i += 3;
      } else if (command == 8) {
        i += 4;
      } else {
        if (command == 2) attr |= 0x80;
        i += 2;
      }
    } else if (c == 25) {
      if (i + 2 < n)
        for (int k = 0; k < static_cast<unsigned char>(line[i + 2]); ++k) put(line[i + 1]);
      i += 3;
    } else {
      put(line[i++]);
    }
  }
}

void InWindow(const TextScreen& screen, int left, int top, int right, int bottom) {
  Check(screen.CursorCol() >= left && screen.CursorCol() <= right);
  Check(screen.CursorRow() >= top && screen.CursorRow() <= bottom);
}

void SameScreens(const TextScreen& a, const TextScreen& b) {
  Check(a.CursorCol() == b.CursorCol() && a.CursorRow() == b.CursorRow());
  for (int row = 1; row <= TextScreen::kRows; ++row)
    for (int col = 1; col <= TextScreen::kCols; ++col)
      Check(a.At(col, row).ch == b.At(col, row).ch && a.At(col, row).attr == b.At(col, row).attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool avatar = (data[0] & 1) != 0;
  int left = 1, top = 1, right = TextScreen::kCols, bottom = TextScreen::kRows;
  switch ((data[0] >> 1) & 3) {
    case 0: break;
    case 1: bottom = 24; break;
    case 2: top = 2; break;
    default:
      left = 1 + data[1] % TextScreen::kCols;
      top = 1 + data[2] % TextScreen::kRows;
      right = left + data[3] % (TextScreen::kCols - left + 1);
      bottom = top + data[4] % (TextScreen::kRows - top + 1);
      break;
  }
  const std::string_view input(reinterpret_cast<const char*>(data + 5), size - 5);

  TextScreen lazyScreen, eagerScreen;
  lazyScreen.SetWindow(left, top, right, bottom);
  eagerScreen.SetWindow(left, top, right, bottom);
  ModelScreen lazy(lazyScreen, false), eager(eagerScreen, true);
  CodeState lazyState, eagerState;
  std::string want;
  std::vector<uint8_t> wantAttrs;
  uint8_t attr = lazyState.attr;
  int lazyBells = 0, eagerBells = 0;

  for (size_t at = 0; at < input.size();) {
    const size_t end = input.find('\n', at);
    const size_t next = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view line = input.substr(at, next - at);
    at = next;
    if (avatar) {
      korvel::platform::InterpretAvatar(line, lazyState, lazy);
      korvel::platform::InterpretAvatar(line, eagerState, eager);
      AvatarText(line, attr, want, wantAttrs);
      Check(lazyState.attr == attr);
    } else {
      korvel::platform::InterpretAnsi(line, lazyState, lazy);
      korvel::platform::InterpretAnsi(line, eagerState, eager);
      want += AnsiText(line);
    }
    // The lazy screen is looked at only now and then, as the console is.
    if ((line.size() & 3) == 0) {
      lazyBells += lazyScreen.TakeBells();
      InWindow(lazyScreen, left, top, right, bottom);
    }
    eagerBells += eagerScreen.TakeBells();
    InWindow(eagerScreen, left, top, right, bottom);
    Check(lazyState.savedX >= 1 && lazyState.savedX <= TextScreen::kCols);
    Check(lazyState.savedY >= 1 && lazyState.savedY <= TextScreen::kRows);
  }
  Check(lazy.written == want && eager.written == want);
  if (avatar) Check(lazy.attrs == wantAttrs);
  Check(lazy.attrs == eager.attrs);
  Check(lazyState.attr == eagerState.attr && lazyState.blink == eagerState.blink &&
        lazyState.bold == eagerState.bold);
  lazyBells += lazyScreen.TakeBells();
  Check(lazyBells == eagerBells);
  InWindow(lazyScreen, left, top, right, bottom);
  SameScreens(lazyScreen, eagerScreen);
  return 0;
}
