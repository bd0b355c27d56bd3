// Pieces shared by the files of the communications module only.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/caller_channel.h"

namespace korvel {
class KeptOutput;
}

namespace korvel::comm_detail {

// The output being kept (see KeptOutput), or null.
extern KeptOutput* gKeeping;

// The caller's line of the open session (closed in a local session).
platform::CallerChannel& Channel();
// A remote session: output and input go through the channel as well.
bool IsRemote();
// Writes bytes to the console in the session's console attribute.
void ConsoleOut(std::string_view bytes);
// Sets the session's console attribute and the console's.
void SetConsoleAttr(unsigned char attr);
// Starts the time accounting afresh from now (nothing elapsed is charged).
void ResetTimeAccounting();
// The key filter a session starts with: every key as it is.
char SameKey(char key);
// Drops every console key that is waiting.
void DropConsoleKeys();
// Counts the cells stored with VideoWrite: a status field that is still shown
// as it was needs no new writing.
uint64_t VideoWrites();

}  // namespace korvel::comm_detail
