#include "comm/colour_codes.h"

#include <array>
#include <cstring>
#include <string_view>

#include "comm/colour.h"

namespace korvel::comm_detail {

namespace {

constexpr char kAvatarLead = 22;

// Takes the blink bit off an attribute above 128 (128 itself is no blink).
uint8_t WithoutBlink(uint8_t attr, bool& blink) {
  blink = attr > 128;
  return blink ? static_cast<uint8_t>(attr - 128) : attr;
}

void Leave(SessionColour& colour, uint8_t attr, bool blink) {
  colour.BlinkOn = blink;
  colour.CurrentFg = static_cast<uint8_t>(attr % 16 + (blink ? 128 : 0));
  colour.CurrentBg = static_cast<uint8_t>(attr / 16);
  colour.ConsoleAttr = static_cast<uint8_t>(attr | (blink ? 0x80 : 0));
}

// The SGR parts of a foreground and a background (8 comes only from the
// attribute 128 itself).
constexpr std::string_view kForeground[16] = {"0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;",
                                              "0;33;", "0;",    "1;30;", "1;34;", "1;32;", "1;36;",
                                              "1;31;", "1;35;", "1;33;", "1;37;"};
constexpr std::string_view kBackground[9] = {"40", "44", "42", "46", "41", "45", "43", "47", ""};

// An ANSI colour code depends on nothing but the attribute asked for,
// whether the colour before blinked and whether the foreground stays; a
// code is written for nearly every word of news, so every one of them is
// worked out once and copied whole where it goes (sixteen bytes, the
// code's room takes the rest), its length in the last byte.
struct AnsiCode {
  char bytes[15];
  uint8_t length;
};
static_assert(sizeof(AnsiCode) == 16 && sizeof(AnsiCode) <= kCodeRoom);

constexpr AnsiCode MakeAnsiCode(bool blinkBefore, bool sameForeground, unsigned attr) {
  AnsiCode code{};
  size_t len = 0;
  const auto add = [&](std::string_view part) {
    for (char c : part) code.bytes[len++] = c;
  };
  add("\x1b[");
  // A blinking colour before is reset first: nothing else turns blink off.
  if (blinkBefore) add("0;");
  const bool blink = attr > 128;
  if (blink) attr -= 128;
  if (!sameForeground) add(kForeground[attr % 16]);
  add(kBackground[attr / 16]);  // 8, from 128 itself, adds nothing
  if (blink) add(";5");
  add("m");
  code.length = static_cast<uint8_t>(len);
  return code;
}

// Indexed by blinkBefore * 512 + sameForeground * 256 + attribute.
constexpr std::array<AnsiCode, 1024> MakeAnsiCodes() {
  std::array<AnsiCode, 1024> codes{};
  for (unsigned i = 0; i < codes.size(); ++i) codes[i] = MakeAnsiCode(i >= 512, (i & 256) != 0, i % 256);
  return codes;
}
constexpr std::array<AnsiCode, 1024> kAnsiCodes = MakeAnsiCodes();

}  // namespace

size_t AnsiColourCode(SessionColour& colour, uint8_t attr, char* code) {
  bool blink = false;
  const uint8_t plain = WithoutBlink(attr, blink);
  const bool sameForeground = plain % 16 == colour.CurrentFg;
  const AnsiCode& found = kAnsiCodes[(colour.BlinkOn ? 512u : 0u) + (sameForeground ? 256u : 0u) + attr];
  std::memcpy(code, &found, sizeof found);
  Leave(colour, plain, blink);
  return found.length;
}

size_t AvatarColourCode(SessionColour& colour, uint8_t attr, char* code) {
  bool blink = false;
  attr = WithoutBlink(attr, blink);
  size_t len = 0;
  code[len++] = kAvatarLead;
  code[len++] = 1;
  code[len++] = static_cast<char>(attr);
  if (blink) {
    code[len++] = kAvatarLead;
    code[len++] = 2;
  }
  Leave(colour, attr, blink);
  return len;
}

ColourEncoder EncoderFor(uint8_t emulation) {
  switch (emulation) {
    case 1: return AnsiColourCode;
    case 2: return AvatarColourCode;
    default: return nullptr;
  }
}

}  // namespace korvel::comm_detail
