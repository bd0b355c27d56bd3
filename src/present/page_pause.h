// The host's pause prompt, where output waits for the caller at the end of
// a page (the item display, the function screens, the editor's listing).
#pragma once

namespace korvel {

struct HostValues;

// Shows the host's PausePrompt in its scheme's colours, waits for any key,
// then erases the prompt (its stored length, colour codes included) and
// puts the colour back.
void HostPause(const HostValues& host);

}  // namespace korvel
