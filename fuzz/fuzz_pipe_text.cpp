// The translator of pipe-coded text against a plain translation written
// here from the rules, character by character: the caller's bytes, the
// console's text and the colour of every one of its characters, and the
// colour state after, in the three emulations, from any colour state, with
// and without the console's bells.
//
// Input: byte 0 the emulation (mod 3) and whether the console drops bells,
// byte 1 the colour to start from, the rest the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "comm/colour_codes.h"
#include "comm/pipe_text.h"
#include "comm/session.h"

namespace {

using korvel::SessionColour;

// The colour state the reference keeps.
struct Colour {
  uint8_t fg = 0, bg = 0;  // fg with 128 added when blinking
  bool blink = false;
  uint8_t console = 7;
  bool operator==(const Colour&) const = default;
};

const char* const kFg[16] = {"0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;",
                             "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;"};
const char* const kBg[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

// SetAttr of one emulation: the caller's code, and the state it leaves.
std::string Code(Colour& c, uint8_t attr, int emulation) {
  std::string code;
  if (emulation != 1 && emulation != 2) return code;
  const bool wasBlinking = c.blink;
  const bool blink = attr > 128;
  if (blink) attr = static_cast<uint8_t>(attr - 128);
  const int fg = attr % 16, bg = attr / 16;
  if (emulation == 1) {
    code = "\x1b[";
    if (wasBlinking) code += "0;";
    if (fg != c.fg) code += kFg[fg];
    if (bg < 8) code += kBg[bg];
    if (blink) code += ";5";
    code += 'm';
  } else {
    code = {22, 1, static_cast<char>(attr)};
    if (blink) code += std::string{22, 2};
  }
  c.fg = static_cast<uint8_t>(fg + (blink ? 128 : 0));
  c.bg = static_cast<uint8_t>(bg);
  c.blink = blink;
  c.console = static_cast<uint8_t>(attr | (blink ? 0x80 : 0));
  return code;
}

struct Shown {
  std::string caller, console;
  std::vector<uint8_t> attrs;  // the console's colour of each character
  Colour after;
};

Shown Reference(std::string_view text, Colour c, int emulation, bool dropBells) {
  Shown s;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '|' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '2' && text[i + 2] >= '0' &&
        text[i + 2] <= '9') {
      const int value = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
      const uint8_t attr = value < 16 ? static_cast<uint8_t>((c.bg * 16 + value) % 256)
                                      : static_cast<uint8_t>((value * 16 + c.fg) % 256);
      s.caller += Code(c, attr, emulation);
      i += 2;
      continue;
    }
    s.caller += ch;
    if (dropBells && ch == '\a') continue;
    s.console += ch;
    s.attrs.push_back(c.console);
  }
  s.after = c;
  return s;
}

Shown Translated(std::string_view text, Colour c, int emulation, bool dropBells) {
  SessionColour colour;
  colour.CurrentFg = c.fg;
  colour.CurrentBg = c.bg;
  colour.BlinkOn = c.blink;
  colour.ConsoleAttr = c.console;
  korvel::platform::ByteBuffer callerBytes, consoleText;
  std::vector<korvel::platform::ColourRun> runs;
  korvel::comm_detail::CallerSink caller;
  korvel::comm_detail::ConsoleSink console;
  caller.Begin(callerBytes, korvel::comm_detail::CallerRoom(text.size(), 0));
  console.Begin(consoleText, runs, text.size(), dropBells);
  korvel::comm_detail::TranslatePipeText(text, static_cast<uint8_t>(emulation), colour, &caller, &console);
  caller.End();
  console.End();
  Shown s;
  s.caller.assign(callerBytes.view());
  s.console.assign(consoleText.view());
  for (const auto& run : runs) s.attrs.insert(s.attrs.end(), run.length, run.attr);
  s.after = Colour{colour.CurrentFg, colour.CurrentBg, colour.BlinkOn, colour.ConsoleAttr};
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int emulation = data[0] % 3;
  const bool dropBells = (data[0] & 0x80) != 0;
  // A state the session can be in: the colour of an attribute set before.
  Colour start;
  Code(start, data[1], 1);
  if (emulation != 1 && emulation != 2) start = Colour{};
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const Shown want = Reference(text, start, emulation, dropBells);
  const Shown got = Translated(text, start, emulation, dropBells);
  if (got.caller != want.caller || got.console != want.console || got.attrs != want.attrs || !(got.after == want.after))
    std::abort();
  return 0;
}
