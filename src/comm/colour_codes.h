// The colour codes of the three emulations: a colour change turned into the
// bytes the caller's terminal understands, the session's colour halves
// carried on. One encoder per emulation; TTY has no colours at all.
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/session.h"

namespace korvel::comm_detail {

// Room a code is written into: the longest is ESC "[0;1;37;47;5m", 14
// bytes, and an ANSI code is copied sixteen bytes at a time.
inline constexpr size_t kCodeRoom = 24;

// Writes the code for `attr` at `code` and returns its length; `colour`
// then holds what the code leaves (CurrentFg with the blink bit, CurrentBg,
// BlinkOn, and the console's attribute, which shows exactly the one asked
// for).
using ColourEncoder = size_t (*)(SessionColour& colour, uint8_t attr, char* code);

size_t AnsiColourCode(SessionColour& colour, uint8_t attr, char* code);
size_t AvatarColourCode(SessionColour& colour, uint8_t attr, char* code);
// TTY and any other emulation: no bytes, the colour state kept as it is.
inline size_t NoColourCode(SessionColour&, uint8_t, char*) { return 0; }

// The encoder of an emulation; null for TTY and any other value, which send
// no colours and keep the colour state as it is.
ColourEncoder EncoderFor(uint8_t emulation);

// The attribute a pipe code's value (0-29) asks for: 0-15 a foreground
// with the background kept, 16 and up a background with the foreground
// (and its blink bit) kept, in byte arithmetic.
inline uint8_t PipeCodeAttr(const SessionColour& colour, unsigned value) {
  return value < 16 ? static_cast<uint8_t>((colour.CurrentBg * 16 + value) % 256)
                    : static_cast<uint8_t>((value * 16 + colour.CurrentFg) % 256);
}

}  // namespace korvel::comm_detail
