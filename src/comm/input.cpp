// Edited line input and single-key answers.
#include "comm/input.h"

#include <cstring>
#include <string>

#include "comm/session.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr size_t kLineMax = 80;

std::string MakeGeneralChars() {
  std::string chars = kDefaultAllowedChars;
  for (int c = 127; c <= 254; ++c) chars.push_back(static_cast<char>(c));
  return chars;
}

}  // namespace

bool IsEditingKey(char key) {
  return key == kBackspaceKey || key == kTabKey || key == kEnterKey || key == kCtrlXKey || key == kCtrlYKey;
}

bool InputGone() { return !Sess().Online || !Sess().SessionOpen; }

const std::string kDefaultAllowedChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"
    "~!@#$%^&*()-+\\[]{};:`'\".,/<> =_?|";

// Must stay below kDefaultAllowedChars: globals of one file are constructed in order of
// definition, and MakeGeneralChars copies that one.
const std::string kGeneralChars = MakeGeneralChars();

// Moves back over the text, blanks it and moves back again, ending where the text began: a count
// of 3 sends 9 bytes.
void EraseBack(int count) {
  if (count <= 0) return;
  // Built in place for the usual length: the pause prompt is erased at
  // every page.
  const auto n = static_cast<size_t>(count);
  char room[3 * 64];
  std::string longer;
  char* erase = room;
  if (n > 64) {
    longer.resize(3 * n);
    erase = longer.data();
  }
  std::memset(erase, kBackspaceKey, n);
  std::memset(erase + n, ' ', n);
  std::memset(erase + 2 * n, kBackspaceKey, n);
  SendText(std::string_view(erase, 3 * n));
}

// Starts from PresetInput, which is used once and not sent here, and edits it until Enter; if
// input is gone first, the text so far is returned. A preset longer than maxLength is kept and
// takes the full-line branch. A negative maxLength counts as 0.
std::string InputLine(int maxLength, bool upper) {
  Session& s = Sess();
  std::string line = Cut(s.PresetInput, kLineMax);
  s.PresetInput.clear();
  const size_t maximum = maxLength < 0 ? 0 : static_cast<size_t>(maxLength);
  while (!InputGone()) {
    char key = 0;
    if (line.size() >= maximum) {
      // A full line takes only the keys that end or shorten it.
      do {
        key = GetKey();
      } while (!InputGone() && key != kBackspaceKey && key != kEnterKey && key != kCtrlXKey &&
               key != kCtrlYKey);
    } else {
      do {
        key = GetKey();
        if (upper) key = UpperChar(key);
      } while (!InputGone() && !IsEditingKey(key) &&
               (key == 0 || !CharIn(key, s.AllowedChars)));
    }
    if (InputGone()) break;
    if (key == kEnterKey) break;
    switch (key) {
      case kBackspaceKey:
        if (!line.empty()) {
          EraseBack(1);
          line.pop_back();
        }
        break;
      case kTabKey: {
        // Cannot wrap, as Tab gets here only while the line is shorter than maximum. With maximum
        // 100 and 78 characters, n goes from 22 to 5 to 2.
        size_t n = maximum - line.size();
        if (n > 5) n = 5;
        if (line.size() + n > kLineMax) n = kLineMax - line.size();
        if (n > 0) {
          SendText(std::string(n, ' '));
          line.append(n, ' ');
        }
        break;
      }
      case kCtrlXKey:
        EraseBack(static_cast<int>(line.size()));
        line.clear();
        break;
      case kCtrlYKey:
        // "ab cd" becomes "ab": the last word goes first, then the blank before it.
        while (!line.empty() && line.back() != ' ') {
          EraseBack(1);
          line.pop_back();
        }
        if (!line.empty()) {
          EraseBack(1);
          line.pop_back();
        }
        break;
      default:
        // With a maximum above 80, keys past 80 characters are dropped without an echo.
        if (line.size() < kLineMax) {
          SendText(std::string(1, s.EchoChar != 0 ? s.EchoChar : key));
          line.push_back(key);
        }
        break;
    }
  }
  return line;
}

// The key is tested before the session, so a valid answer still counts if input ends right after
// it; 0 means that no answer can come.
char GetKeyIn(std::string_view answers) {
  while (true) {
    const char key = UpperChar(GetKey());
    if (key != 0 && CharIn(key, answers)) return key;
    if (InputGone()) return 0;
  }
}

}  // namespace korvel
