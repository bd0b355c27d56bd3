// The steps of a scripted caller: wait for what the door shows, then type.
// They act on any end of a caller's line the tests hold (DoorProcess,
// TcpCaller, LineEnd): each has WaitFor, a mark, Since and Send. A step
// that fails ends the function it is called from, as an ASSERT does, and
// shows what came after the mark.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/door_process.h"

namespace korvel::testing {

// Waits for the text after the mark; the mark moves behind it.
template <typename Line>
void ExpectOn(Line& line, std::string_view text, int timeoutMs = kWaitMs) {
  ASSERT_TRUE(line.WaitFor(text, timeoutMs)) << "expected " << Visible(text) << "\nafter mark:\n"
                                             << Visible(line.Since(line.Mark()));
}

// Waits for the text, then types the keys; types nothing when the text
// did not come.
template <typename Line>
void AnswerOn(Line& line, std::string_view text, std::string_view keys) {
  ASSERT_NO_FATAL_FAILURE(ExpectOn(line, text));
  line.Send(keys);
}

// Waits for whichever of the texts comes first after the mark (at one
// place, the earlier in the list); the mark moves behind it. Its index, or
// -1 when none came in time or the door ended first.
int WaitForFirstOf(DoorProcess& door, const std::vector<std::string>& texts, int timeoutMs = kWaitMs);

// Waits for the text after the mark, answering with `answer` every pause
// prompt that comes before it (the pages of a long list or item); a text
// that is itself a pause prompt is the first one.
void ExpectPassingPausesOn(DoorProcess& door, const std::string& text, const std::string& answer);

}  // namespace korvel::testing
