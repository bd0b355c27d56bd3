// Terminal codes as a table of states and byte ranges. Each row says what
// the bytes from..to do in one state (are text, begin a code, belong to it,
// end it, or show that the code's lead was text after all) and which state
// comes next; the end of a line is one more "byte" (kEnd), so that what a
// code cut off by it does is a row as well. Later rows win over earlier
// ones, so a state's catch-all row comes first and its exceptions after it.
// The tables the door reads with are in platform/codes/code_tables.h; the
// reader that walks them is platform/codes/code_reader.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvel::platform::codes {

enum class State : uint8_t {
  kGround,         // text
  kEscape,         // after ESC
  kCsi,            // after ESC "[": parameters up to the final byte
  kAvatarCommand,  // after ^V: the command byte
  kAvatarAttr,     // ^V 1: the attribute
  kAvatarRow,      // ^V 8: the row, then
  kAvatarColumn,   //       the column
  kRepeatChar,     // ^Y: the character, then
  kRepeatCount,    //     the count
  kAnywhere,       // in a row: every state (to be refined by later rows)
};
inline constexpr size_t kStates = static_cast<size_t>(State::kAnywhere);

enum class Action : uint8_t {
  kPrint,        // the byte is text
  kLead,         // the byte begins a code
  kCollect,      // the byte belongs to the code
  kDispatch,     // the byte ends the code
  kSingle,       // the byte is a code by itself
  kLeadIsText,   // the lead was text; the byte is read again in the next state
  kBothAreText,  // the lead and this byte are text
  kDrop,         // (at kEnd) the code not yet ended is dropped
};

// The end of a line, as the byte after the last.
inline constexpr uint16_t kEnd = 256;

struct Row {
  State state;
  uint16_t from, to;  // 0-255, or kEnd
  Action action;
  State next;
};

// A row that cannot be: building a table at compile time stops here.
void TableFault(const char* why);

class Table {
 public:
  template <size_t N>
  consteval explicit Table(const Row (&rows)[N]) {
    bool covered[kStates][257] = {};
    for (const Row& row : rows) {
      if (row.from > row.to || row.to > kEnd || row.next == State::kAnywhere) TableFault("a row's range or next state");
      for (size_t s = 0; s < kStates; ++s) {
        if (row.state != State::kAnywhere && static_cast<size_t>(row.state) != s) continue;
        for (unsigned b = row.from; b <= row.to; ++b) {
          cells_[s][b] = static_cast<uint8_t>(static_cast<unsigned>(row.action) << 4 | static_cast<unsigned>(row.next));
          covered[s][b] = true;
        }
      }
    }
    // The states the table enters from the ground state; the others need
    // no rows.
    bool reached[kStates] = {true};
    for (size_t round = 0; round < kStates; ++round)
      for (size_t s = 0; s < kStates; ++s)
        for (unsigned b = 0; b <= kEnd && reached[s]; ++b)
          if (covered[s][b]) reached[static_cast<size_t>(NextOf(static_cast<State>(s), b))] = true;
    for (size_t s = 0; s < kStates; ++s)
      for (unsigned b = 0; b <= kEnd && reached[s]; ++b) {
        if (!covered[s][b]) TableFault("a state without a row for a byte or the end");
        if (IsText(ActionOf(static_cast<State>(s), b))) undecided_[s] = true;
      }
    for (size_t s = 0; s < kStates; ++s)
      for (unsigned b = 0; b <= kEnd && reached[s]; ++b) CheckCell(static_cast<State>(s), b);
    for (unsigned b = 0; b < 256; ++b) {
      isLead_[b] = ActionOf(State::kGround, b) != Action::kPrint;
      if (isLead_[b] && leadCount_++ == 0) firstLead_ = static_cast<char>(b);
    }
    if (leadCount_ == 0) TableFault("a table without codes");
  }

  constexpr Action ActionOf(State state, unsigned byte) const {
    return static_cast<Action>(cells_[static_cast<size_t>(state)][byte] >> 4);
  }
  constexpr State NextOf(State state, unsigned byte) const {
    return static_cast<State>(cells_[static_cast<size_t>(state)][byte] & 0x0F);
  }
  // A state in which the code may still turn out to be text: only its lead
  // has been read.
  constexpr bool Undecided(State state) const { return undecided_[static_cast<size_t>(state)]; }

  // The first byte at or after `i` that begins a code (or may: its code may
  // still be text), or `n`. Text is most of what is read: a table of one
  // lead looks with memchr.
  size_t NextLead(const char* p, size_t i, size_t n) const {
    if (i >= n) return n;
    if (leadCount_ == 1) {
      const void* at = std::memchr(p + i, static_cast<unsigned char>(firstLead_), n - i);
      return at == nullptr ? n : static_cast<size_t>(static_cast<const char*>(at) - p);
    }
    while (i < n && !isLead_[static_cast<unsigned char>(p[i])]) ++i;
    return i;
  }
  // The first byte at or after `i` that does not leave the code in `state`
  // as it is (for a CSI: its final byte), or `n`.
  size_t NextChange(State state, const char* p, size_t i, size_t n) const {
    const uint8_t* const row = cells_[static_cast<size_t>(state)];
    const uint8_t same = static_cast<uint8_t>(static_cast<unsigned>(Action::kCollect) << 4 | static_cast<unsigned>(state));
    while (i < n && row[static_cast<unsigned char>(p[i])] == same) ++i;
    return i;
  }

  // Whether the text holds such a byte.
  bool HoldsLead(std::string_view text) const { return NextLead(text.data(), 0, text.size()) != text.size(); }

  // Whether `byte` is the lead of a code that its next byte may still show
  // to be text (ESC, which needs "[", and ^V, which needs a command).
  constexpr bool Introduces(unsigned char byte) const {
    return ActionOf(State::kGround, byte) == Action::kLead && Undecided(NextOf(State::kGround, byte));
  }
  // Whether such a code begins at text[i]: its lead, and the next byte
  // when there is one (a lead at the very end counts, since what follows it
  // is not known).
  constexpr bool IntroducesCodeAt(std::string_view text, size_t i) const {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (!Introduces(lead)) return false;
    if (i + 1 == text.size()) return true;
    return !IsText(ActionOf(NextOf(State::kGround, lead), static_cast<unsigned char>(text[i + 1])));
  }

 private:
  static constexpr bool IsText(Action a) { return a == Action::kLeadIsText || a == Action::kBothAreText; }

  // What the reader relies on: leads and text only in the ground state,
  // codes always going back to it, and a lead that may be text only right
  // after it (so that only the lead is ever kept back).
  constexpr void CheckCell(State state, unsigned byte) const {
    const Action a = ActionOf(state, byte);
    const State next = NextOf(state, byte);
    const bool ground = state == State::kGround;
    if (byte == kEnd) {
      if (a != Action::kDrop && !(a == Action::kLeadIsText && !ground)) TableFault("the end of a line");
      if (next != State::kGround) TableFault("the end of a line leaves a code open");
      return;
    }
    switch (a) {
      case Action::kPrint:
      case Action::kSingle:
        if (!ground || next != State::kGround) TableFault("text or a one-byte code outside the ground state");
        break;
      case Action::kLead:
        if (!ground || next == State::kGround) TableFault("a lead outside the ground state, or into it");
        break;
      case Action::kCollect:
        if (ground || next == State::kGround || Undecided(next)) TableFault("a code's byte");
        break;
      case Action::kDispatch:
        if (ground || next != State::kGround) TableFault("the end of a code");
        break;
      case Action::kLeadIsText:
      case Action::kBothAreText:
        if (ground || next != State::kGround) TableFault("a lead that is text");
        break;
      case Action::kDrop: TableFault("a byte that drops a code"); break;
    }
  }

  uint8_t cells_[kStates][257] = {};  // action << 4 | next state
  bool undecided_[kStates] = {};
  bool isLead_[256] = {};
  char firstLead_ = 0;     // the lead of a table of one
  unsigned leadCount_ = 0;
};

}  // namespace korvel::platform::codes
