#include "platform/line/charset.h"

#include "platform/bytes/cp437.h"

namespace korvel::platform {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kAvatarCode = 22;   // ^V and a command byte
constexpr uint8_t kAvatarRepeat = 25; // ^Y, a character and a count

}  // namespace

namespace {

// The UTF-8 bytes of every CP437 byte above 127, worked out once: a text
// line is mostly such lookups and runs of plain bytes.
struct UpperHalf {
  char bytes[128][3];
  uint8_t length[128];
  UpperHalf() {
    for (int b = 0; b < 128; ++b) {
      std::string utf8;
      AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(128 + b)));
      length[b] = static_cast<uint8_t>(utf8.size());
      for (size_t i = 0; i < utf8.size(); ++i) bytes[b][i] = utf8[i];
    }
  }
};

const UpperHalf& Upper() {
  static const UpperHalf table;
  return table;
}

// A byte of text that goes out as it is and changes no state.
bool Plain(unsigned char b) { return b < 128 && b != kEsc && b != kAvatarCode && b != kAvatarRepeat; }

}  // namespace

void Utf8Output::Translate(std::string_view cp437, std::string& out) {
  const UpperHalf& upper = Upper();
  const size_t n = cp437.size();
  size_t i = 0;
  while (i < n) {
    if (state_ == State::kText) {
      size_t run = i;
      while (run < n && Plain(static_cast<unsigned char>(cp437[run]))) ++run;
      out.append(cp437.data() + i, run - i);
      i = run;
      if (i == n) break;
      const unsigned char b = static_cast<unsigned char>(cp437[i++]);
      if (b >= 128) {
        out.append(upper.bytes[b - 128], upper.length[b - 128]);
        continue;
      }
      out.push_back(static_cast<char>(b));
      if (b == kEsc) {
        state_ = State::kEsc;
      } else if (b == kAvatarCode) {
        state_ = State::kAvatar;
      } else {
        state_ = State::kArguments;  // the repeat code: a character and a count
        arguments_ = 2;
      }
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(cp437[i++]);
    out.push_back(static_cast<char>(b));
    switch (state_) {
      case State::kEsc:
        state_ = b == '[' ? State::kCsi : State::kText;
        break;
      case State::kCsi:
        if (b >= 0x40 && b <= 0x7E) state_ = State::kText;  // the final byte
        break;
      case State::kAvatar:
        // Set attribute has one binary argument, go to row and column two.
        arguments_ = b == 1 ? 1 : (b == 8 ? 2 : 0);
        state_ = arguments_ > 0 ? State::kArguments : State::kText;
        break;
      case State::kArguments:
        if (--arguments_ == 0) state_ = State::kText;
        break;
      case State::kText:
        break;
    }
  }
}

namespace {

// Whether b continues a character that starts with `lead`. The first byte
// after the lead rules out the forms UTF-8 does not have: a character in
// more bytes than it needs (an ESC or CR in three bytes, say), a surrogate,
// a code point above U+10FFFF.
bool Continues(unsigned char lead, unsigned char b, bool first) {
  if ((b & 0xC0) != 0x80) return false;
  if (!first) return true;
  switch (lead) {
    case 0xE0: return b >= 0xA0;
    case 0xED: return b <= 0x9F;
    case 0xF0: return b >= 0x90;
    case 0xF4: return b <= 0x8F;
    default: return true;
  }
}

}  // namespace

void Utf8Input::Translate(std::string_view utf8, std::string& out) {
  for (unsigned char b : utf8) {
    if (need_ > 0 && Continues(static_cast<unsigned char>(raw_[0]), b, have_ == 1)) {
      raw_[have_++] = static_cast<char>(b);
      if (have_ < need_) continue;
      char32_t cp = static_cast<unsigned char>(raw_[0]) & (0x7F >> need_);
      for (int i = 1; i < need_; ++i) cp = cp << 6 | (static_cast<unsigned char>(raw_[i]) & 0x3F);
      out.push_back(static_cast<char>(UnicodeToCp437(cp)));
      have_ = need_ = 0;
      continue;
    }
    if (need_ > 0) {
      // Cut short: what came was no UTF-8 character.
      out.append(raw_, have_);
      have_ = need_ = 0;
    }
    if (b >= 0xC2 && b <= 0xF4) {
      raw_[0] = static_cast<char>(b);
      have_ = 1;
      need_ = b >= 0xF0 ? 4 : (b >= 0xE0 ? 3 : 2);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
}

uint8_t UnicodeToCp437(char32_t cp) {
  if (cp < 128) return static_cast<uint8_t>(cp);
  for (int b = 128; b < 256; ++b)
    if (Cp437ToUnicode(static_cast<uint8_t>(b)) == cp) return static_cast<uint8_t>(b);
  return '?';
}

}  // namespace korvel::platform
