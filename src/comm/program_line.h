// A program run for the caller with his line as its standard input and
// output: the session lends the line for the run and takes it back after.
//   local session        - the program has the SysOp's terminal; the
//                          console gives the terminal up for the run and
//                          paints its picture again afterwards;
//   serial line, socket  - the program gets the line's descriptor itself;
//   telnet line          - a socket pair the door relays through the telnet
//                          filter both ways;
//   `onTerminal` (an editor for a remote caller) - a pty of its own, with
//                          TERM and the window size from the caller's
//                          emulation and page length, relayed likewise.
// A remote caller whose line is already down has nothing run for him: the
// outcome says he hung up.
#pragma once
#include <cstdint>

#include "platform/line/child_program.h"

namespace korvel {

platform::ChildOutcome RunWithCallerLine(platform::ChildRequest request, bool onTerminal);

// The terminal type a program on a pty is told for an emulation: "ansi"
// for ANSI, "dumb" for plain text and for AVATAR (no terminal description
// speaks AVATAR).
const char* TerminalTypeFor(uint8_t emulation);

}  // namespace korvel
