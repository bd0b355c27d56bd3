// The SysOp's console: the screen model rendered to a terminal, and its keys.
//
// Two ways of showing: stream mode (the start: bytes written to the console go
// to standard output as they come; to a terminal with colours as SGR and the
// PC glyphs as UTF-8, to a file or pipe as plain text, the upper half as UTF-8
// only when the locale says UTF-8) and screen mode (a door session with a
// terminal: the whole 80x25 model is painted and repainted by differences).
// Nothing meant for the SysOp goes to the caller: when standard output is
// the caller's line (a line named by KORVEL_COM<n>, as under inetd, systemd
// or socat), the stream goes to standard error, and when that is the line
// too, nowhere. A remote session is shown only on the terminal named by
// KORVEL_CONSOLE or on a standard output that is a terminal, and only by one
// door at a time; otherwise it is headless: nothing goes to standard output,
// which may belong to the host. The screen model is kept while the console
// shows something (stream and screen mode), so that the error capture holds
// what the SysOp saw; a headless console keeps no text: as it goes headless
// the model is cleared, and from then on only the status line is written
// into it (VideoWrite), so that a capture shows whose session it was and
// its clocks. Output is buffered and written at ConsoleRefresh, at exit and
// every few kilobytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/key_decoder.h"
#include "platform/screen/text_screen.h"

namespace korvel::platform {

// Writes bytes to the console at the cursor (screen model + terminal).
void ConsoleWrite(std::string_view bytes);
// Writes consecutive stretches of `bytes`, each in its own colour (the
// lengths add up to the size of `bytes`); the console's colour stays as it is.
// `mayRing` false says the bytes hold no bell.
void ConsoleWriteRuns(std::string_view bytes, const ColourRun* runs, size_t count, bool mayRing = true);
void ConsoleSetAttr(uint8_t attr);
uint8_t ConsoleAttr();
// A line the SysOp must be able to find (why the run ended): written as
// ConsoleWrite writes it, and also to standard error when the caller's line
// is standard input or output (a door that inetd, systemd or socat starts,
// whose standard error is its journal), unless the console's stream goes
// there already or standard error is the caller's line too.
void ConsoleNotice(std::string_view line);

// Enters screen mode on the given terminal descriptors (local session:
// standard input/output when they are a terminal; remote session: the
// terminal KORVEL_CONSOLE names, or the one of standard output, opened anew
// and locked (flock) against another door showing its session there). A
// local session without a terminal on both keeps stream output and reads
// keys from standard input; a remote session without a terminal is
// headless: only the model is kept. The terminal is put in raw mode; an exit
// procedure puts it back, and only the door holding the lock changes it.
void ConsoleEnterScreenMode(bool localSession);
bool ConsoleInScreenMode();
// Whether what is written to the console can be seen: false only while it
// is headless, when text, cursor moves and clearing pass it by (the model
// keeps no text then).
bool ConsoleShown();

// Paints what changed in the model since the last paint (screen mode) and
// flushes pending console output. Called before every wait for input.
void ConsoleRefresh();

// Descriptor to poll for console keys, or -1 when the console has no keys
// (stream mode, headless, or the keys' source has ended). A local session
// whose standard input is not a terminal takes its bytes as keys undecoded.
int ConsoleKeyFd();
// Next console key without waiting; false when none. Function, cursor and
// editing keys come by their scan code. An ESC that may begin a key sequence
// is held until nothing more of it came for 100 ms.
bool ConsoleReadKey(TerminalKey& key);
// Whether the right Shift key is held (only the Linux virtual console can tell).
bool ConsoleRightShiftDown();

// Puts the terminal back as it was, the last picture left standing; safe to
// call many times, from exit procedures and signal paths. Afterwards the
// console is in stream mode; ConsoleEnterScreenMode may enter again.
void ConsoleRestore();

}  // namespace korvel::platform
