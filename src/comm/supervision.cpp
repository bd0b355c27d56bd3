// The supervision step of every wait.
#include "comm/supervision.h"

#include <string>

#include "util/text.h"

namespace korvel {

namespace {

std::string MinutesSeconds(int32_t seconds) { return LongToText(seconds / 60) + ":" + TwoDigits(seconds % 60); }

// The same text for 0 or more seconds, blank-padded to `width`, built in
// place: the status line gets it at every step.
std::string_view MinutesSecondsField(int32_t seconds, int width, char (&buf)[24]) {
  char digits[12];
  int n = 0;
  for (int32_t m = seconds / 60; n == 0 || m > 0; m /= 10) digits[n++] = static_cast<char>('0' + m % 10);
  int len = 0;
  while (n > 0) buf[len++] = digits[--n];
  buf[len++] = ':';
  buf[len++] = static_cast<char>('0' + seconds % 60 / 10);
  buf[len++] = static_cast<char>('0' + seconds % 10);
  while (len < width) buf[len++] = ' ';
  return std::string_view(buf, static_cast<size_t>(len));
}

constexpr int kIdleColumn = 65, kTimeLeftColumn = 74, kTimeLeftWidth = 6;
constexpr int32_t kWarningSeconds = 60;      // before the idle limit, and of time left
constexpr int32_t kIdleShownFromSeconds = 16;  // less shows as 0:00

SupervisionOutcome Ended() { return SupervisionOutcome{false}; }

}  // namespace

void Supervision::RestartAccounting(SessionCaller& caller) {
  mark_ = clock_->MonotonicMillis();
  caller.LastTick = clock_->WallTick();
}

void Supervision::SetTimerRunning(SessionCaller& caller, bool running) {
  if (running && !caller.TimerRunning) RestartAccounting(caller);
  caller.TimerRunning = running;
}

// Whole seconds are charged; the remainder stays in the mark, so no time is
// lost between readings.
void Supervision::ChargeElapsedTime(SessionCaller& c) {
  const int64_t now = clock_->MonotonicMillis();
  int64_t delta = (now - mark_) / 1000;
  if (delta < 0) {
    mark_ = now;
    delta = 0;
  }
  mark_ += delta * 1000;
  // The wall clock is read when a second is charged (and the first time),
  // not at every look of a display loop.
  if (delta > 0 || c.LastTick == 0) c.LastTick = clock_->WallTick();
  if (c.TimerRunning) {
    c.SecondsLeft -= static_cast<int32_t>(delta);
    c.IdleSeconds += static_cast<int32_t>(delta);
  }
}

int Supervision::NextCheckMs() const {
  // 1-1000, or more for a clock less than a second behind the mark.
  const int64_t due = 1000 - (clock_->MonotonicMillis() - mark_) % 1000;
  return due > 1000 ? 1000 : static_cast<int>(due);
}

// The two clocks of the status line change once a second at most; a field
// is written again only when its value, colour or row changed or other
// status text was written meanwhile.
void Supervision::ShowStatusField(StatusField& field, int col, int row, int32_t value, uint8_t colour, int width) {
  const uint64_t otherWrites = actions_->OtherStatusWrites();
  if (field.value == value && field.colour == colour && field.row == row && field.otherWrites == otherWrites) return;
  char buf[24];
  if (value >= 0) {
    actions_->PaintStatus(col, row, MinutesSecondsField(value, width, buf), colour);
  } else {
    actions_->PaintStatus(col, row, PadRight(MinutesSeconds(value), width), colour);
  }
  field = StatusField{value, colour, row, otherWrites};
}

bool Supervision::WatchIdleTime(Session& s) {
  SessionCaller& c = s.Caller;
  const int32_t limit = c.InactivityLimit;
  if (c.IdleSeconds >= limit) {
    actions_->EndForInactivity();
    return false;
  }
  uint8_t colour = s.Status.IdleColour;
  int32_t shown = c.IdleSeconds;
  if (c.IdleSeconds >= limit - kWarningSeconds) {
    colour = s.Status.IdleWarnColour;
    // Once in each wait for a key (the wait clears IdleWarned).
    if (!c.IdleWarned) {
      actions_->RingIdleWarning();
      c.IdleWarned = true;
    }
  } else if (c.IdleSeconds < kIdleShownFromSeconds) {
    shown = 0;
  }
  if (s.Status.StatusRow > 0) ShowStatusField(idleField_, kIdleColumn, s.Status.StatusRow, shown, colour, 0);
  return true;
}

SupervisionOutcome Supervision::Step(Session& s, bool keyTaken) {
  SessionCaller& c = s.Caller;
  ChargeElapsedTime(c);
  if (keyTaken) c.IdleSeconds = 0;

  if (c.InactivityLimit > 0 && !WatchIdleTime(s)) return Ended();

  const int row = s.Status.StatusRow;
  if (c.SecondsLeft <= 0) {
    if (row > 0)
      actions_->PaintStatus(kTimeLeftColumn, row, PadRight("-" + MinutesSeconds(c.SecondsLeft), kTimeLeftWidth),
                            s.Status.TimeOutColour);
    actions_->EndForTimeLimit();
    return Ended();
  }
  // Once as the time left comes down to a minute; again when time given
  // back has taken it above.
  if (c.SecondsLeft <= kWarningSeconds && !c.LastMinuteWarned) {
    actions_->WarnLastMinute();
    c.LastMinuteWarned = true;
  } else if (c.SecondsLeft > kWarningSeconds) {
    c.LastMinuteWarned = false;
  }
  if (row > 0)
    ShowStatusField(leftField_, kTimeLeftColumn, row, c.SecondsLeft, s.Status.TimeLeftColour, kTimeLeftWidth);

  if (actions_->LineDropped()) {
    actions_->CarrierLost();
    // A replaced hook that returns leaves the door offline: stop waiting.
    if (!s.Online) return Ended();
  }
  return SupervisionOutcome{true};
}

}  // namespace korvel
