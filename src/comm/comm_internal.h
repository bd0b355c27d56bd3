// Pieces shared by the files of the communications module only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/door_supervision.h"
#include "comm/key_input.h"
#include "comm/pipe_text.h"
#include "comm/session.h"
#include "platform/bytes/byte_buffer.h"
#include "platform/line/caller_channel.h"
#include "platform/screen/console.h"
#include "platform/screen/text_screen.h"

namespace korvel::comm_detail {

// Everything the module keeps: the session record, the caller's line, the
// supervision of every wait, the key input and the buffers output is built
// in (kept, so that a line costs no allocation).
struct DoorUnit {
  Session session;
  platform::CallerChannel channel;
  Supervision supervision{gDoorClock, gDoorActions};
  KeyInput keys;
  std::string line;          // a line and its ends, for both sides
  // A pipe-coded line's bytes for a caller whose bytes are escaped on the
  // way, and its text and colours for the console.
  platform::ByteBuffer callerBytes, consoleText;
  std::vector<platform::ColourRun> consoleRuns;
  uint64_t videoWrites = 0;  // cells stored with VideoWrite (see StatusField)
  bool lineGuarded = false;  // the exit chain puts the line back as found
};

// A plain global rather than a function's static, so that a look at it
// (several for every line shown) needs no guard. Its initialiser is
// constant (GCC initialises it before any start-up code runs); it is not
// marked constinit, which older clang refuses for its strings.
extern DoorUnit gDoorUnit;
inline DoorUnit& Unit() { return gDoorUnit; }

// The caller's line of the open session (closed in a local session).
inline platform::CallerChannel& Channel() { return Unit().channel; }
// A remote session: output and input go through the channel as well.
inline bool IsRemote() { return Unit().session.ComSpeed != 0; }
// Output reaches the caller: a remote session with its line open.
inline bool ToCaller(const Session& s) { return s.RemoteOutputOn && s.ComSpeed != 0 && Unit().channel.IsOpen(); }
// Output is shown on the console: asked for, and somebody can see it (a
// console nobody sees keeps no text, so none is made for it).
inline bool ToConsole(const Session& s) { return s.LocalOutputOn && platform::ConsoleShown(); }
// Writes bytes to the console in the session's console attribute.
void ConsoleOut(std::string_view bytes);
// Sets the session's console attribute and the console's.
void SetConsoleAttr(unsigned char attr);
// The key filter a session starts with: every key as it is.
char SameKey(char key);

}  // namespace korvel::comm_detail
