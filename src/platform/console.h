// The SysOp's console: the screen model rendered to a terminal, and its keys.
//
// Two ways of showing: stream mode (the start: bytes written to the console go
// to standard output as they come, colours as SGR when it is a terminal, plain
// text otherwise, CP437 as UTF-8) and screen mode (a door session with a
// terminal: the whole 80x25 model is painted and repainted by differences).
// The screen model is updated in both modes, so the error capture and the
// status line always have it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::platform {

// Writes bytes to the console at the cursor (screen model + terminal).
void ConsoleWrite(std::string_view bytes);
void ConsoleSetAttr(uint8_t attr);
uint8_t ConsoleAttr();

// Enters screen mode on the given terminal descriptors (local session:
// standard input/output when they are a terminal; remote session: the
// controlling terminal /dev/tty when there is one). Without a terminal the
// console stays headless: only the model is kept.
void ConsoleEnterScreenMode(bool localSession);
bool ConsoleInScreenMode();

// Paints what changed in the model since the last paint (screen mode) and
// flushes pending console output. Called before every wait for input.
void ConsoleRefresh();

// Descriptor to poll for console keys, or -1 when the console has no keys.
int ConsoleKeyFd();
// Next console key without waiting; false when none. Extended keys (function
// and cursor keys) come as 0 followed by their scan code.
bool ConsoleReadKey(uint8_t& key);
// Whether the right Shift key is held (only the Linux virtual console can tell).
bool ConsoleRightShiftDown();

// Puts the terminal back as it was; safe to call many times, from exit
// procedures and signal paths.
void ConsoleRestore();

// Unicode code point of a CP437 byte (0x00-0xFF), as the console shows it.
char32_t Cp437ToUnicode(uint8_t byte);
// UTF-8 text of a CP437 string.
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace korvel::platform
