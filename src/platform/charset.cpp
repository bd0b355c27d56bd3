/*
 * Converts between CP437 and UTF-8 in both directions, leaving the terminal codes in the output
 * untouched. Each translator appends to the caller's string and keeps its progress in members, so
 * a code or a character may be split between two calls; the pieces of one stream must therefore go
 * through the same object in order.
 */
#include "platform/charset.h"

#include "platform/console.h"

namespace korvel::platform {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kAvatarCode = 22;   // ^V and a command byte
constexpr uint8_t kAvatarRepeat = 25; // ^Y, a character and a count

}  // namespace

void Utf8Output::Translate(std::string_view cp437, std::string& out) {
  for (unsigned char b : cp437) {
    switch (state_) {
      case State::kText:
        // Only bytes met in the text state are translated: an AVATAR attribute such as 0x9F is
        // above 127 too, but must go out as that single byte.
        if (b >= 128) {
          AppendUtf8(out, Cp437ToUnicode(b));
          continue;
        }
        if (b == kEsc) {
          state_ = State::kEsc;
        } else if (b == kAvatarCode) {
          state_ = State::kAvatar;
        } else if (b == kAvatarRepeat) {
          state_ = State::kArguments;
          arguments_ = 2;
        }
        break;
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
    }
    out.push_back(static_cast<char>(b));
  }
}

void Utf8Input::Translate(std::string_view utf8, std::string& out) {
  for (unsigned char b : utf8) {
    if (need_ > 0 && (b & 0xC0) == 0x80) {
      raw_[have_++] = static_cast<char>(b);
      if (have_ < need_) continue;
      // The mask leaves the lead's own bits, 0x1F, 0x0F or 0x07 for two, three or four bytes: E2
      // 96 88 gives 0x2, then 0x96, then 0x2588.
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
    // Bytes 0x80-0xC1 and above 0xF4 cannot begin a UTF-8 character, so they pass through as they
    // are.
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
