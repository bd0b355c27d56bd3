// The line editor's typing loop, shared by the editor and by the entry of a
// single line.
#include "author/line_editor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "author/editor_lines.h"
#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "present/substitutions.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr int kTabStops = 70;  // Tab works only left of it
constexpr int kTabWidth = 5;

bool IsControl(char key) { return static_cast<unsigned char>(key) < 32; }
bool IsDigit(char key) { return key >= '0' && key <= '9'; }

bool Accepted(char key) { return key == 0 || IsEditingKey(key) || CharIn(key, Sess().AllowedChars); }

void ShowNoMoreLines(const EditorState& e) {
  SendPipeLine("|12No more lines available; /S saves.", 1);
  SetAttr(e.LineEndColour(e.CurrentLine - 1));
}

enum class Outcome { kTyping, kLineEnded, kFinished };

// Typing on one line: the editor's current line, or line n of the entry of a
// single line.
class Typist {
 public:
  // The editor's typing, which can open the command prompt.
  Typist(EditorRun& run, int32_t position) : e_(run.Text), run_(&run), position_(position) {}
  // The entry of line n alone.
  Typist(EditorState& text, int n, bool mayCarry) : e_(text), single_(true), singleLine_(n), mayCarry_(mayCarry) {}

  // Reads keys until the line ends or the text is finished. Typing starts
  // at the end of the line.
  Outcome TypeLine() {
    tail_ = 0;
    for (;;) {
      const KeyStroke key = GetKeyStroke();
      if (key.Char == 0 && key.Scan == 0 && InputGone()) return Gone();
      if (key.Scan != 0) {
        CursorKey(key.Scan);
        continue;
      }
      if (!Accepted(key.Char)) continue;
      const Outcome outcome = Key(key.Char);
      if (outcome != Outcome::kTyping) return outcome;
    }
  }

  // How the text ended, once TypeLine returned Finished.
  TextEnd End() const { return end_; }

 private:
  // The caller is gone: the text ends abandoned, whatever a command said.
  Outcome Gone() {
    end_ = TextEnd::kAbandoned;
    return Outcome::kFinished;
  }
  int Number() const { return single_ ? singleLine_ : e_.CurrentLine; }
  std::string& Text() { return e_.Line(Number()); }
  size_t Cursor() { return Text().size() - tail_; }
  // The colour in force at a position of the line being typed.
  uint8_t ColourAt(size_t at) {
    return ColourAfter(e_.LineEndColour(Number() - 1), std::string_view(Text()).substr(0, at));
  }

  Outcome Key(char key) {
    EditorState& e = e_;
    if (!single_ && e.Full()) return FullLineKey(key);
    std::string& line = Text();
    switch (key) {
      case '/':
        if (single_) return Character("/");
        if (line.empty()) return Command();
        Insert("/");
        return Outcome::kTyping;
      case kEnterKey:
        if (!single_) ++e.CurrentLine;
        SendPipeLine("|16", 1);
        if (!single_) SetAttr(e.LineEndColour(e.CurrentLine - 1));
        return Outcome::kLineEnded;
      case kBackspaceKey:
        return Backspace();
      case kCtrlYKey: {
        // The word before the cursor with the blank before it.
        const size_t at = Cursor();
        const size_t blank = at == 0 ? std::string::npos : line.rfind(' ', at - 1);
        const size_t from = blank == std::string::npos ? 0 : blank;
        if (tail_ == 0)
          EraseTail(from, true);
        else
          Remove(from, at - from);
        return Outcome::kTyping;
      }
      case kCtrlXKey:
        MoveTo(line.size());
        EraseTail(0, false);
        return Outcome::kTyping;
      case kTabKey:
        if (VisibleLength(line) < kTabStops) Insert(std::string(kTabWidth, ' '));
        return Outcome::kTyping;
      case '|':
        return Pipe();
      case ' ':
        if (tail_ > 0) return Character(" ");
        if (VisibleLength(line) >= 78) return BreakWhole();
        Append(" ");
        return Outcome::kTyping;
      default:
        return Character(std::string_view(&key, 1));
    }
  }

  // The last line of the table takes no text: only the command prompt and
  // backing up lead on from it.
  Outcome FullLineKey(char key) {
    if (key == '/') return Command();
    if (key == kBackspaceKey) return Backspace();
    if (key == kEnterKey) ShowNoMoreLines(e_);
    return Outcome::kTyping;
  }

  Outcome Command() {
    tail_ = 0;
    end_ = EditCommand(*run_, position_);
    if (end_ != TextEnd::kOpen) return Outcome::kFinished;
    EditorState& e = e_;
    // Words that a replaced or inserted line moved on start the line typed
    // now, and show where they are.
    if (!e.WrapCarry.empty() && !e.Full() && Text().empty()) {
      Text() = e.WrapCarry;
      SendPipeLine(Text(), 0);
    }
    e.WrapCarry.clear();
    if (e.Full()) ShowNoMoreLines(e);
    return Outcome::kTyping;
  }

  Outcome Backspace() {
    EditorState& e = e_;
    std::string& line = Text();
    if (line.empty()) {
      if (single_ || e.CurrentLine <= 1) return Outcome::kTyping;
      --e.CurrentLine;
      SetAttr(15);
      SendLine("Backed up to line " + LongToText(e.CurrentLine) + ":", 1);
      SetAttr(e.CurrentLine == 1 ? 3 : e.LineEndColour(e.CurrentLine - 1));
      SendPipeLine(Text(), 0);
      tail_ = 0;
      return Outcome::kTyping;
    }
    if (tail_ > 0) {
      // Inside the line: a colour code right before the cursor goes whole,
      // as at the end; at the line's start nothing goes.
      const size_t at = Cursor();
      if (at >= 3 && IsPipeCode(line, at - 3))
        Remove(at - 3, 3);
      else if (at > 0)
        Remove(at - 1, 1);
      return Outcome::kTyping;
    }
    if (line.size() >= 3 && IsPipeCode(line, line.size() - 3)) {
      // A colour code goes whole, and the colour before it comes back.
      line.resize(line.size() - 3);
      SetAttr(e.LineEndColour(Number()));
      return Outcome::kTyping;
    }
    line.pop_back();
    SendText("\b \b");
    return Outcome::kTyping;
  }

  // Removes the line from `from` on, erasing what of it shows (character by
  // character, or at once); the colour in force comes back when a colour
  // code went with it.
  void EraseTail(size_t from, bool singly) {
    std::string& line = Text();
    const std::string_view tail = std::string_view(line).substr(from);
    const int shown = VisibleLength(tail);
    const bool hadCode = static_cast<size_t>(shown) != tail.size();
    if (singly) {
      for (int i = 0; i < shown; ++i) EraseBack(1);
    } else {
      EraseBack(shown);
    }
    line.resize(from);
    if (hadCode) SetAttr(e_.LineEndColour(Number()));
  }

  // Appends what fits of the text (a line keeps at most 100 characters) and
  // shows it.
  void Append(std::string_view text) {
    std::string& line = Text();
    const size_t room = kEditorLineMax - std::min(line.size(), kEditorLineMax);
    const std::string_view kept = text.substr(0, std::min(text.size(), room));
    line.append(kept);
    SendText(kept);
  }

  // Puts what fits of the text in at the cursor and shows it.
  void Insert(std::string_view text) {
    if (tail_ == 0) return Append(text);
    std::string& line = Text();
    const size_t room = kEditorLineMax - std::min(line.size(), kEditorLineMax);
    const std::string_view kept = text.substr(0, std::min(text.size(), room));
    if (kept.empty()) return;
    const std::string before = line;
    const size_t at = Cursor();
    line.insert(at, kept);
    Redraw(before, at, at, PastCodes(line, at + kept.size()));
  }

  // Takes `count` characters out at `from`, which is at or before the
  // cursor; the cursor stands where they were.
  void Remove(size_t from, size_t count) {
    std::string& line = Text();
    const std::string before = line;
    const size_t at = Cursor();
    line.erase(from, count);
    Redraw(before, at, from, PastCodes(line, from));
  }

  // The line changed from stored position `changed` on; it was `before`,
  // with the cursor at `from`. The screen is brought to it from the first
  // character that may show differently (a code is three characters, so
  // what stands two before the change may have become one or stopped being
  // one), the codes retyped with the rest of the line, and the cursor goes
  // to `to` in the colour in force there.
  void Redraw(const std::string& before, size_t from, size_t changed, size_t to) {
    const std::string& line = Text();
    size_t start = 0;
    while (start + 3 <= changed) start += IsPipeCode(line, start) ? 3 : 1;
    const std::string back(static_cast<size_t>(ShownColumn(before, from) - ShownColumn(line, start)), kBackspaceKey);
    if (!back.empty()) SendText(back);
    SetAttr(ColourAt(start));
    SendPipeLine(std::string_view(line).substr(start), 0);
    const int wasShown = VisibleLength(before), shown = VisibleLength(line);
    std::string rest(static_cast<size_t>(std::max(wasShown - shown, 0)), ' ');
    rest.append(static_cast<size_t>(std::max(wasShown, shown) - ShownColumn(line, to)), kBackspaceKey);
    if (!rest.empty()) SendText(rest);
    SetAttr(ColourAt(to));
    tail_ = line.size() - to;
  }

  // Left, Right, Home and End move within the line, Delete takes the
  // character under the cursor; the other keys do nothing. The last line
  // of the table has nothing to move in.
  void CursorKey(uint8_t scan) {
    if (!single_ && e_.Full()) return;
    const std::string& line = Text();
    const size_t at = Cursor();
    switch (scan) {
      case kLeftScan: MoveTo(CursorLeft(line, at)); break;
      case kRightScan: MoveTo(CursorRight(line, at)); break;
      case kHomeScan: MoveTo(CursorHome(line)); break;
      case kEndScan: MoveTo(line.size()); break;
      case kDeleteScan:
        if (at < line.size()) Remove(at, 1);
        break;
      default: break;
    }
  }

  // The cursor to another place of the line: back by backspaces, on by
  // typing what shows (its codes with it).
  void MoveTo(size_t to) {
    const std::string& line = Text();
    const size_t at = Cursor();
    if (to < at) {
      SendText(std::string(static_cast<size_t>(ShownColumn(line, at) - ShownColumn(line, to)), kBackspaceKey));
      SetAttr(ColourAt(to));
    } else if (to > at) {
      SendPipeLine(std::string_view(line).substr(at, to - at), 0);
    }
    tail_ = line.size() - to;
  }

  // A character typed; at the margin the line wraps as at its end.
  Outcome Character(std::string_view key) {
    Insert(key);
    if (!AtMargin(Text())) return Outcome::kTyping;
    MoveTo(Text().size());
    return Wrap();
  }

  // "|" and what follows it: a colour code when two digits of one follow,
  // otherwise text. A control key after the bar is no part of the line: it
  // does what it does alone.
  Outcome Pipe() {
    const KeyStroke first = GetKeyStroke();
    if (first.Char == 0 && first.Scan == 0 && InputGone()) return Gone();
    if (first.Scan != 0 || IsControl(first.Char)) {
      Insert("|");
      return AloneAfterBar(first);
    }
    const char bar[] = {'|', first.Char};
    if (first.Char < '0' || first.Char > '2') {
      Insert(std::string_view(bar, 2));
      return Outcome::kTyping;
    }
    const KeyStroke second = GetKeyStroke();
    if (second.Char == 0 && second.Scan == 0 && InputGone()) return Gone();
    if (second.Scan != 0 || IsControl(second.Char)) {
      Insert(std::string_view(bar, 2));
      return AloneAfterBar(second);
    }
    const char code[] = {'|', first.Char, second.Char};
    if (!IsDigit(second.Char)) {
      Insert(std::string_view(code, 3));
      return Outcome::kTyping;
    }
    std::string& line = Text();
    // A code that does not fit whole is not taken, nor is its colour.
    if (line.size() + 3 > kEditorLineMax) return Outcome::kTyping;
    if (tail_ > 0) {
      // Inside the line the code colours what follows it up to the next.
      Insert(std::string_view(code, 3));
      return Outcome::kTyping;
    }
    line.append(code, 3);
    const int value = (first.Char - '0') * 10 + (second.Char - '0');
    if (value < 16)
      SetForeground(static_cast<uint8_t>(value));
    else
      SetBackground(static_cast<uint8_t>(value));
    return Outcome::kTyping;
  }

  // A control key or one without a character after the bar: what it does
  // alone.
  Outcome AloneAfterBar(KeyStroke key) {
    if (key.Scan != 0) {
      CursorKey(key.Scan);
      return Outcome::kTyping;
    }
    return Accepted(key.Char) ? Key(key.Char) : Outcome::kTyping;
  }

  // The line reached the margin: the words after a blank near its end move
  // on to the next line when there is one to take them, otherwise the line
  // breaks whole.
  Outcome Wrap() {
    EditorState& e = e_;
    std::string& line = Text();
    const size_t blank = WrapBlank(line);
    const bool mayCarry = single_ ? mayCarry_ : e.Typable(e.CurrentLine + 1);
    if (blank == 0 || !mayCarry) return BreakWhole();
    e.WrapCarry = Cut(std::string_view(line).substr(blank), kWrapCarryMax);
    line.resize(blank - 1);
    EraseBack(VisibleLength(e.WrapCarry));
    SendPipeLine("|16", 1);
    SetAttr(e.LineEndColour(e.CurrentLine));
    SendPipeLine(e.WrapCarry, 0);
    if (!single_) ++e.CurrentLine;
    return Outcome::kLineEnded;
  }

  Outcome BreakWhole() {
    EditorState& e = e_;
    SendPipeLine("|16", 1);
    SetAttr(e.LineEndColour(e.CurrentLine));
    if (!single_) ++e.CurrentLine;
    return Outcome::kLineEnded;
  }

  EditorState& e_;
  EditorRun* run_ = nullptr;  // none for a single line, which opens no command prompt
  bool single_ = false;
  int singleLine_ = 0;
  bool mayCarry_ = false;
  int32_t position_ = -1;
  TextEnd end_ = TextEnd::kAbandoned;
  size_t tail_ = 0;  // the characters after the cursor (0: it is at the end)
};

}  // namespace

TextEnd EditText(EditorRun& run, int startLine, int32_t position) {
  Sess().AllowedChars = kGeneralChars;
  EditorState& e = run.Text;
  if (e.Lines.empty()) e.Allocate(0);
  e.CurrentLine = std::clamp(startLine, 1, std::max(e.MaxLines, 1));
  for (int n = e.CurrentLine; n <= std::max(e.MaxLines, 1); ++n) e.Line(n).clear();
  e.WrapCarry.clear();
  Typist typist(run, position);
  for (;;) {
    // The words a wrap moved on begin the new line; they already show.
    if (!e.Full()) e.Line(e.CurrentLine) = e.WrapCarry;
    e.WrapCarry.clear();
    if (e.Full()) ShowNoMoreLines(e);
    if (typist.TypeLine() == Outcome::kFinished) return typist.End();
  }
}

void EditSingleLine(EditorState& text, int n, bool mayCarry) {
  Typist typist(text, n, mayCarry);
  typist.TypeLine();
}

}  // namespace korvel
