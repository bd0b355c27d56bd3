// The door's clock and actions for the supervision step.
#include "comm/door_supervision.h"

#include "comm/colour.h"
#include "comm/comm_internal.h"
#include "comm/session.h"
#include "platform/line/caller_channel.h"
#include "platform/os/clock.h"
#include "platform/screen/text_screen.h"

namespace korvel {

namespace comm_detail {

DoorClock gDoorClock;
DoorActions gDoorActions;

int64_t DoorClock::MonotonicMillis() { return platform::CoarseMillis(); }
int64_t DoorClock::WallTick() { return ClockSeconds(); }

// A local session has no line to lose, so it answers false before the channel is looked at. A
// closed channel counts as dropped, and the carrier is asked only of an open one.
bool DoorActions::LineDropped() {
  if (!IsRemote()) return false;
  platform::CallerChannel& channel = Channel();
  return !channel.IsOpen() || !channel.Carrier();
}

void DoorActions::RingIdleWarning() {
  SendText("\a\a");
  WaitMillis(500);
  SendText("\a");
}

void DoorActions::WarnLastMinute() {
  SendText("\a\a");
  // SetAttr changes the session's colour, so the attribute in force is kept here and set again
  // after the warning; otherwise the output that follows would stay in colour 12.
  const uint8_t remembered = Sess().Colour.ConsoleAttr;
  SetAttr(12);
  SendLine("\r\n* You have less then 1 minute left online!", 1);
  SetAttr(remembered);
}

// Straight into the screen model, not counted with the module's VideoWrite:
// a field's own writing does not make it stale.
void DoorActions::PaintStatus(int col, int row, std::string_view text, uint8_t colour) {
  platform::Screen().VideoWrite(col, row, text, colour);
}

uint64_t DoorActions::OtherStatusWrites() { return Unit().videoWrites; }

void DoorActions::EndForInactivity() { InactivityTimeout(); }
void DoorActions::EndForTimeLimit() { TimeLimitExceeded(); }
void DoorActions::CarrierLost() { CallerHungUp(); }

}  // namespace comm_detail

void CallerHungUp() {
  Session& s = Sess();
  // Set before either ending runs, so that the hook, which replaces the usual CarrierLost, already
  // finds the reason in the session.
  s.EndReason = SessionEnd::kCarrierLost;
  if (s.Hooks.CarrierLostHook != nullptr)
    s.Hooks.CarrierLostHook();
  else
    CarrierLost();
}

int64_t ClockSeconds() {
  static const int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const platform::DateTime t = platform::Now();
  // A month outside 1 to 12 counts as January, which keeps the table index in range.
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  // 32-bit arithmetic as the counter has always had; it wraps after 2048.
  const uint32_t value = static_cast<uint32_t>(kDaysBefore[month - 1] + t.day) * 86400u +
                         static_cast<uint32_t>(t.year - 1980) * 31536000u +
                         static_cast<uint32_t>(t.hour) * 3600u +
                         static_cast<uint32_t>(t.minute) * 60u + static_cast<uint32_t>(t.second);
  // The unsigned sum wraps without undefined behaviour, and sums from 2147483648 up turn negative
  // here before they widen to 64 bits. 2 March 1981, 01:00:00 gives 61 * 86400 + 31536000 + 3600 =
  // 36810000.
  return static_cast<int32_t>(value);
}

void SetTimerRunning(bool running) { comm_detail::Unit().supervision.SetTimerRunning(Sess().Caller, running); }

}  // namespace korvel
