#include "comm/colour_codes.h"

#include <array>
#include <cstring>
#include <string_view>

#include "comm/colour.h"

namespace korvel::comm_detail {

namespace {

constexpr char kEsc = 27;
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

// The parts padded to eight bytes and copied whole, advanced by their real
// length: a code is written for nearly every word of news. The code's room
// (kCodeRoom) takes the padding past its end.
struct Part {
  char text[8];
  uint8_t len;
};
template <size_t n>
constexpr std::array<Part, n> Padded(const std::string_view (&parts)[n]) {
  std::array<Part, n> padded{};
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < parts[i].size(); ++k) padded[i].text[k] = parts[i][k];
    padded[i].len = static_cast<uint8_t>(parts[i].size());
  }
  return padded;
}
constexpr auto kForegroundPadded = Padded(kForeground);
constexpr auto kBackgroundPadded = Padded(kBackground);

size_t Append(char* code, size_t len, const Part& part) {
  std::memcpy(code + len, part.text, sizeof part.text);
  return len + part.len;
}

size_t Append(char* code, size_t len, std::string_view part) {
  std::memcpy(code + len, part.data(), part.size());
  return len + part.size();
}

}  // namespace

size_t AnsiColourCode(SessionColour& colour, uint8_t attr, char* code) {
  size_t len = 0;
  code[len++] = kEsc;
  code[len++] = '[';
  // A blinking colour before is reset first: nothing else turns blink off.
  if (colour.BlinkOn) len = Append(code, len, "0;");
  bool blink = false;
  attr = WithoutBlink(attr, blink);
  const int fg = attr % 16, bg = attr / 16;
  if (fg != colour.CurrentFg) len = Append(code, len, kForegroundPadded[fg]);
  len = Append(code, len, kBackgroundPadded[bg]);  // 8, from 128 itself, adds nothing
  if (blink) len = Append(code, len, ";5");
  code[len++] = 'm';
  Leave(colour, attr, blink);
  return len;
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
