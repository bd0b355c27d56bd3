#include "platform/screen/key_decoder.h"

#include <string_view>

namespace korvel::platform {

namespace {

constexpr uint8_t kEsc = 27;
constexpr size_t kMaxSequence = 16;  // longer "sequences" are line noise

// PC scan codes of the keys a terminal reports by sequence.
enum Scan : uint8_t {
  kShiftTab = 15,
  kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
  kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83,
  kF11 = 133, kF12 = 134,
};

// Scan code of a letter-final key (CSI or SS3 form), 0 when unknown.
uint8_t LetterKey(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    case 'Z': return kShiftTab;
    default: return 0;
  }
}

// Scan code of an "ESC [ n ~" key, 0 when unknown.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: return kF1;
    case 12: return kF2;
    case 13: return kF3;
    case 14: return kF4;
    case 15: return kF5;
    case 17: return kF6;
    case 18: return kF7;
    case 19: return kF8;
    case 20: return kF9;
    case 21: return kF10;
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

// The number "ESC [ n ~" starts with (blanks and a sign before it as a
// text-to-number conversion takes them). One too large for any key is 0,
// no key, rather than whatever key its low bits would name.
int KeyNumber(std::string_view params) {
  size_t i = 0;
  while (i < params.size() && params[i] == ' ') ++i;
  bool negative = false;
  if (i < params.size() && (params[i] == '+' || params[i] == '-')) negative = params[i++] == '-';
  int n = 0;
  for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i) {
    n = n * 10 + (params[i] - '0');
    if (n > 255) return 0;
  }
  return negative ? -n : n;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  for (unsigned char b : bytes) Byte(b, nowMs);
}

void KeyDecoder::Tick(int64_t nowMs) {
  if (!seq_.empty() && nowMs >= Deadline()) GiveUp();
}

bool KeyDecoder::Next(TerminalKey& key) {
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

void KeyDecoder::Clear() {
  keys_.clear();
  seq_.clear();
}

void KeyDecoder::Byte(uint8_t b, int64_t nowMs) {
  if (seq_.empty()) {
    if (b == kEsc) {
      seq_.push_back(static_cast<char>(b));
      lastByte_ = nowMs;
    } else if (b == 127) {
      Character(8);  // a terminal's Backspace sends DEL; the PC's sends BS
    } else {
      Character(b);
    }
    return;
  }
  lastByte_ = nowMs;
  if (seq_.size() == 1) {
    if (b == '[' || b == 'O') {
      seq_.push_back(static_cast<char>(b));
      return;
    }
    // ESC and then something that starts no sequence: the Esc key, then the
    // byte on its own (which may be another ESC).
    Character(kEsc);
    seq_.clear();
    Byte(b, nowMs);
    return;
  }
  seq_.push_back(static_cast<char>(b));
  // CSI. The Linux console sends F1-F5 as ESC [ [ A-E.
  if (seq_[1] == '[' && seq_.size() >= 3 && seq_[2] == '[') {
    if (seq_.size() == 4) Finish();
    return;
  }
  // SS3 takes a final byte after modifier digits at most ("ESC O 2 P", as
  // older terminals send Shift-F1); CSI parameter and intermediate bytes too.
  const uint8_t firstParameter = seq_[1] == 'O' ? 0x30 : 0x20;
  if (b >= 0x40 && b <= 0x7E) {
    Finish();
  } else if (b >= firstParameter && b <= 0x3F && seq_.size() < kMaxSequence) {
    // keep collecting
  } else {
    // A control byte or an overlong run: not a key sequence after all.
    seq_.pop_back();
    GiveUp();
    Byte(b, nowMs);
  }
}

void KeyDecoder::Finish() {
  const std::string seq = seq_;
  seq_.clear();
  const char final = seq.back();
  uint8_t scan = 0;
  if (seq[1] == 'O') {
    if (final == 'M') {
      Character('\r');  // keypad Enter in application mode
      return;
    }
    scan = LetterKey(final);
  } else if (seq.size() == 4 && seq[2] == '[') {
    if (final >= 'A' && final <= 'E') scan = static_cast<uint8_t>(kF1 + (final - 'A'));
  } else if (final == '~') {
    // "ESC [ n ~" or, with modifiers, "ESC [ n ; m ~": the key is n.
    scan = TildeKey(KeyNumber(std::string_view(seq).substr(2)));
  } else {
    // Letter finals; modifiers ("ESC [ 1 ; 5 A") do not change the PC key.
    scan = LetterKey(final);
  }
  // Sequences of keys the PC keyboard does not have are dropped whole, so no
  // stray bracket and letters reach the program.
  if (scan != 0) keys_.push_back(TerminalKey{0, scan});
}

void KeyDecoder::GiveUp() {
  for (char c : seq_) Character(static_cast<uint8_t>(c));
  seq_.clear();
}

}  // namespace korvel::platform
