// The numbered colour steps: a line of pipe codes turned into the caller's
// bytes and the console's text with its colour marks, each code one lookup
// in a table of steps between the few colour states a news text goes through.
// Shared by the files of the communications module only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/session.h"
#include "platform/text_screen.h"

namespace korvel::comm_detail {

// The colour state of the session while a line is translated, kept out of
// the session record: stores of the line's bytes could be stores into the
// record for all the compiler knows.
struct ColourState {
  // Foreground (blink bit included) in bits 0-7, blink in bit 8, background
  // in bits 16-23, the console's attribute in bits 24-31: one register.
  uint32_t bits;

  uint8_t fg() const { return static_cast<uint8_t>(bits); }
  uint8_t bg() const { return static_cast<uint8_t>(bits >> 16); }
  uint8_t console() const { return static_cast<uint8_t>(bits >> 24); }
  bool blink() const { return (bits & 0x100u) != 0; }

  static ColourState Of(const Session& s) {
    return ColourState{uint32_t{s.Colour.CurrentFg} | (s.Colour.BlinkOn ? 0x100u : 0u) | uint32_t{s.Colour.CurrentBg} << 16 |
                       uint32_t{s.Colour.ConsoleAttr} << 24};
  }
  void Into(Session& s) const {
    s.Colour.CurrentFg = fg();
    s.Colour.CurrentBg = bg();
    s.Colour.ConsoleAttr = console();
    s.Colour.BlinkOn = blink();
  }
};

// The colour a code asks for in a state.
inline uint8_t CodeAttr(ColourState state, unsigned value) {
  return value < 16 ? static_cast<uint8_t>((state.bg() * 16 + value) % 256)
                    : static_cast<uint8_t>((value * 16 + state.fg()) % 256);
}

// Turns a colour into the caller's code for the session's emulation and
// keeps the session's colour state; the code goes into `code` (at most 24
// bytes). False when the emulation has no colours (nothing changes then but
// the error of a monochrome session).
bool AttrCodeState(Session& s, uint8_t attr, char* code, size_t& len);

// A step: the bytes of one code from one state, and the row of steps from
// the state after it.
struct alignas(32) ColourStep {
  char code[16];
  // The steps from the state after, which the next code looks in: one load
  // from this step to the next.
  const ColourStep* nextRow = nullptr;
  uint8_t len = 0;      // 0: not made yet
  uint8_t console = 0;  // the console's attribute in the state after
};

// Each colour state met gets a number; the steps by state and code are made
// as the lines meet them. Codes are indexed by their two digits as
// tens * 16 + ones. The steps are those of one emulation.
struct StepTables {
  static constexpr unsigned kMaxStates = 64;
  static constexpr unsigned kCodeSlots = 64;  // a power of two: a row's number is a shift away
  ColourStep steps[kMaxStates][kCodeSlots];
  uint32_t stateBits[kMaxStates];
  unsigned stateCount = 0;
  unsigned lastState = 0;  // where the last line ended: the next usually starts there
  uint8_t emulation = 0;
};
constexpr unsigned kNoState = StepTables::kMaxStates;

// The last few bytes of a text are loaded as a block too when the block lies
// on their own memory page, which cannot fault; the bytes past the text are
// never used, but the address checker would report the load.
constexpr uintptr_t kPage = 4096;  // the smallest memory page there is

// The program's own tables (a thread of its own keeps others).
StepTables& ProgramSteps();
// Starts the tables afresh for another emulation.
void StepsFor(StepTables& tables, uint8_t emulation);
// The number of a colour state, given one when it is new; kNoState when all
// are taken (the line then goes the slower way, each code made afresh).
unsigned StateNumber(StepTables& tables, ColourState state);
inline ColourState StateOfNumber(const StepTables& tables, unsigned number) {
  return ColourState{tables.stateBits[number]};
}

// The n bytes at p through the numbered steps from state `number`: the
// caller's bytes at `w`, the console's at `c` within the text that starts at
// `shown` (a mark's `from` counts from there), a mark at `mark` for every
// code (room for n / 3 + 1 is needed). Each side may be written up to 16
// bytes past its end. The steps a line meets are made with `s` for the
// session's emulation, whose colour state comes back as it was. Returns
// where it stopped: n, or where the rest must go the slower way (a code
// whose state after has no number left, or with `dropBells` a bell the
// console must not get); `number` is then kNoState and `state` the state
// there. The pointers come back past what was written.
size_t TranslateNumbered(StepTables& tables, Session& s, bool dropBells, const char* p, size_t n, char*& w, char*& c,
                         char* shown, platform::TextScreen::AttrMark*& mark, unsigned& number, ColourState& state);

}  // namespace korvel::comm_detail
