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

  // Reads keys until the line ends or the text is finished.
  Outcome TypeLine() {
    for (;;) {
      const char key = GetKey();
      if (key == 0 && InputGone()) return Gone();
      if (!Accepted(key)) continue;
      const Outcome outcome = Key(key);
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

  Outcome Key(char key) {
    EditorState& e = e_;
    if (!single_ && e.Full()) return FullLineKey(key);
    std::string& line = Text();
    switch (key) {
      case '/':
        if (single_) return Character("/");
        if (line.empty()) return Command();
        Append("/");
        return Outcome::kTyping;
      case kEnterKey:
        if (!single_) ++e.CurrentLine;
        SendPipeLine("|16", 1);
        if (!single_) SetAttr(e.LineEndColour(e.CurrentLine - 1));
        return Outcome::kLineEnded;
      case kBackspaceKey:
        return Backspace();
      case kCtrlYKey: {
        // The last word with the blank before it.
        const size_t blank = line.rfind(' ');
        EraseTail(blank == std::string::npos ? 0 : blank, true);
        return Outcome::kTyping;
      }
      case kCtrlXKey:
        EraseTail(0, false);
        return Outcome::kTyping;
      case kTabKey:
        if (VisibleLength(line) < kTabStops) Append(std::string(kTabWidth, ' '));
        return Outcome::kTyping;
      case '|':
        return Pipe();
      case ' ':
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

  Outcome Character(std::string_view key) {
    Append(key);
    return AtMargin(Text()) ? Wrap() : Outcome::kTyping;
  }

  // "|" and what follows it: a colour code when two digits of one follow,
  // otherwise text. A control key after the bar is no part of the line: it
  // does what it does alone.
  Outcome Pipe() {
    const char first = GetKey();
    if (first == 0 && InputGone()) return Gone();
    if (IsControl(first)) {
      Append("|");
      return Accepted(first) ? Key(first) : Outcome::kTyping;
    }
    const char bar[] = {'|', first};
    if (first < '0' || first > '2') {
      Append(std::string_view(bar, 2));
      return Outcome::kTyping;
    }
    const char second = GetKey();
    if (second == 0 && InputGone()) return Gone();
    if (IsControl(second)) {
      Append(std::string_view(bar, 2));
      return Accepted(second) ? Key(second) : Outcome::kTyping;
    }
    const char code[] = {'|', first, second};
    if (!IsDigit(second)) {
      Append(std::string_view(code, 3));
      return Outcome::kTyping;
    }
    std::string& line = Text();
    // A code that does not fit whole is not taken, nor is its colour.
    if (line.size() + 3 > kEditorLineMax) return Outcome::kTyping;
    line.append(code, 3);
    const int value = (first - '0') * 10 + (second - '0');
    if (value < 16)
      SetForeground(static_cast<uint8_t>(value));
    else
      SetBackground(static_cast<uint8_t>(value));
    return Outcome::kTyping;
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
