// Edited line input and single-key answers.
#include "comm/input.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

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

std::string FieldRedraw(std::string_view before, size_t beforeCol, std::string_view after, size_t afterCol) {
  const size_t common = std::min(before.size(), after.size());
  size_t same = 0;
  while (same < common && before[same] == after[same]) ++same;
  if (same == before.size() && same == after.size()) {
    // The same text: only the cursor moves, back by backspaces, on by
    // typing over what shows.
    if (afterCol < beforeCol) return std::string(beforeCol - afterCol, kBackspaceKey);
    return std::string(after.substr(beforeCol, afterCol - beforeCol));
  }
  const size_t from = std::min(same, beforeCol);
  std::string out(beforeCol - from, kBackspaceKey);
  out.append(after.substr(from));
  if (before.size() > after.size()) out.append(before.size() - after.size(), ' ');
  out.append(std::max(before.size(), after.size()) - afterCol, kBackspaceKey);
  return out;
}

namespace {

// The keys without a character that line input acts on.
bool IsLineCursorKey(uint8_t scan) {
  return scan == kLeftScan || scan == kRightScan || scan == kHomeScan || scan == kEndScan || scan == kDeleteScan;
}

// The next key the line takes: a full line only the keys that move in it,
// end or shorten it; any other line also the characters of the set (after
// upper-casing, when asked) and Tab. Other keys are passed over.
KeyStroke LineKey(bool full, bool upper, std::string_view allowed) {
  for (;;) {
    KeyStroke key = GetKeyStroke();
    if (InputGone()) return key;
    if (key.Scan != 0) {
      if (IsLineCursorKey(key.Scan)) return key;
      continue;
    }
    if (full) {
      if (key.Char == kBackspaceKey || key.Char == kEnterKey || key.Char == kCtrlXKey || key.Char == kCtrlYKey)
        return key;
      continue;
    }
    if (upper) key.Char = UpperChar(key.Char);
    if (IsEditingKey(key.Char) || (key.Char != 0 && CharIn(key.Char, allowed))) return key;
  }
}

// The line being typed and where the cursor stands in it; every change is
// shown on both screens as it is made.
class TypedLine {
 public:
  TypedLine(std::string text, char echo) : text_(std::move(text)), cursor_(text_.size()), echo_(echo) {}

  const std::string& Text() const { return text_; }
  size_t Size() const { return text_.size(); }

  void MoveTo(size_t cursor) { Change([&] { cursor_ = std::min(cursor, text_.size()); }); }
  void Left() { MoveTo(cursor_ > 0 ? cursor_ - 1 : 0); }
  void Right() { MoveTo(cursor_ + 1); }
  void Insert(std::string_view text) {
    Change([&] {
      text_.insert(cursor_, text);
      cursor_ += text.size();
    });
  }
  void Delete() {
    Change([&] {
      if (cursor_ < text_.size()) text_.erase(cursor_, 1);
    });
  }
  void Backspace() {
    Change([&] {
      if (cursor_ > 0) text_.erase(--cursor_, 1);
    });
  }
  // The word before the cursor and the blank before it, a character at a
  // time as each is erased.
  void EraseWord() {
    while (cursor_ > 0 && text_[cursor_ - 1] != ' ') Backspace();
    Backspace();
  }
  void Clear() {
    Change([&] {
      text_.clear();
      cursor_ = 0;
    });
  }

 private:
  std::string Shown() const { return echo_ != 0 ? std::string(text_.size(), echo_) : text_; }
  template <typename Edit>
  void Change(Edit edit) {
    const std::string before = Shown();
    const size_t from = cursor_;
    edit();
    const std::string redraw = FieldRedraw(before, from, Shown(), cursor_);
    if (!redraw.empty()) SendText(redraw);
  }

  std::string text_;
  size_t cursor_;
  char echo_;
};

}  // namespace

std::string InputLine(int maxLength, bool upper) {
  Session& s = Sess();
  TypedLine line(Cut(s.PresetInput, kLineMax), s.EchoChar);
  s.PresetInput.clear();
  const size_t maximum = maxLength < 0 ? 0 : static_cast<size_t>(maxLength);
  while (!InputGone()) {
    const KeyStroke key = LineKey(line.Size() >= maximum, upper, s.AllowedChars);
    if (InputGone() || key.Char == kEnterKey) break;
    switch (key.Scan) {
      case kLeftScan: line.Left(); continue;
      case kRightScan: line.Right(); continue;
      case kHomeScan: line.MoveTo(0); continue;
      case kEndScan: line.MoveTo(line.Size()); continue;
      case kDeleteScan: line.Delete(); continue;
      default: break;
    }
    switch (key.Char) {
      case kBackspaceKey:
        line.Backspace();
        break;
      case kTabKey: {
        const size_t n = std::min({maximum - line.Size(), size_t{5}, kLineMax - std::min(line.Size(), kLineMax)});
        if (n > 0) line.Insert(std::string(n, ' '));
        break;
      }
      case kCtrlXKey:
        line.Clear();
        break;
      case kCtrlYKey:
        line.EraseWord();
        break;
      default:
        if (line.Size() < kLineMax) line.Insert(std::string_view(&key.Char, 1));
        break;
    }
  }
  return line.Text();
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
