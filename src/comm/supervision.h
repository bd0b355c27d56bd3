// The supervision step every wait of the session makes: the caller's time
// left and idle time charged in whole seconds from a monotonic clock, the
// idle warning and the idle end, the time limit, the last-minute warning,
// the two clocks of the status line and the carrier. It reads time from the
// clock it is given and acts through the actions it is given, so that it
// runs the same against a fake clock and recorded actions as in the door
// (comm/door_supervision.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "comm/session.h"

namespace korvel {

// The time supervision runs on.
class SupervisionClock {
 public:
  // Milliseconds that never jump: the wall clock may be set back or
  // forward (and the day number of ClockSeconds repeats at 29 Feb / 1 Mar),
  // the caller's time must not. A reading a few milliseconds behind is good
  // enough.
  virtual int64_t MonotonicMillis() = 0;
  // The wall-clock counter the session record keeps as LastTick.
  virtual int64_t WallTick() = 0;

 protected:
  ~SupervisionClock() = default;
};

// What a step does to the session and asks of its line.
class SupervisionActions {
 public:
  // A remote session whose line is closed or has lost its carrier.
  virtual bool LineDropped() = 0;
  // Two bells, half a second, one bell.
  virtual void RingIdleWarning() = 0;
  // Two bells and "* You have less then 1 minute left online!" in light
  // red to both sides, then the colour in force before.
  virtual void WarnLastMinute() = 0;
  // A status-line field, written without moving the cursor.
  virtual void PaintStatus(int col, int row, std::string_view text, uint8_t colour) = 0;
  // How many times other status text has been written so far: a field
  // shown unchanged since is not written again.
  virtual uint64_t OtherStatusWrites() = 0;
  // The ends of the session. The door ends in the first two; the carrier
  // hook behind the third may return.
  virtual void EndForInactivity() = 0;
  virtual void EndForTimeLimit() = 0;
  virtual void CarrierLost() = 0;

 protected:
  ~SupervisionActions() = default;
};

// What a step found.
struct SupervisionOutcome {
  bool waitOn = true;  // false: the session has ended, nobody waits for a key
};

class Supervision {
 public:
  constexpr Supervision(SupervisionClock& clock, SupervisionActions& actions) : clock_(&clock), actions_(&actions) {}

  // Starts the accounting afresh from now: nothing elapsed is charged.
  void RestartAccounting(SessionCaller& caller);
  // Stops or starts the caller's clocks; the time they stood is not charged.
  void SetTimerRunning(SessionCaller& caller, bool running);
  // One step: charges the whole seconds elapsed (`keyTaken`: a key came
  // since the last step, so the idle time starts afresh after the charge),
  // then watches the idle time, the time left and the line, in that order.
  SupervisionOutcome Step(Session& s, bool keyTaken);
  // Milliseconds until the next whole second of the accounting (1-1000):
  // before then no step can find anything new but a dropped line.
  int NextCheckMs() const;

 private:
  // A status-line clock as last written.
  struct StatusField {
    int32_t value = 0;
    uint8_t colour = 0;
    int row = 0;
    uint64_t otherWrites = ~uint64_t{0};
  };

  void ChargeElapsedTime(SessionCaller& c);
  // False when the idle limit ended the session.
  bool WatchIdleTime(Session& s);
  void ShowStatusField(StatusField& field, int col, int row, int32_t value, uint8_t colour, int width);

  SupervisionClock* clock_;
  SupervisionActions* actions_;
  // Whole seconds are charged from this mark; the rest of a second stays.
  int64_t mark_ = 0;
  StatusField idleField_, leftField_;
};

}  // namespace korvel
