// Key input with the supervision of time left, idle time and carrier.
#include <cstdint>
#include <string>

#include "comm/colour.h"
#include "comm/comm_internal.h"
#include "comm/session.h"
#include "platform/caller_channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "util/text.h"

namespace korvel {

namespace {

// Time is charged from the monotonic clock: the wall clock may be set back or
// forward (and the day number of ClockSeconds repeats at 29 Feb / 1 Mar), but
// the caller's time must not jump. Whole seconds are charged; the remainder
// stays in the mark so no time is lost between readings.
int64_t gMonoMark = 0;

// One console key read ahead, so that KeyReady can look without taking it.
bool gHavePending = false;
uint8_t gPending = 0;

bool ConsoleKeyWaiting() {
  if (gHavePending) return true;
  uint8_t key = 0;
  if (platform::ConsoleReadKey(key)) {
    gPending = key;
    gHavePending = true;
  }
  return gHavePending;
}

bool TakeConsoleKey(uint8_t& key) {
  if (!ConsoleKeyWaiting()) return false;
  key = gPending;
  gHavePending = false;
  return true;
}

void ChargeElapsedTime() {
  Session& s = Sess();
  const int64_t now = platform::CoarseMillis();
  int64_t delta = (now - gMonoMark) / 1000;
  if (delta < 0) {
    gMonoMark = now;
    delta = 0;
  }
  gMonoMark += delta * 1000;
  // The wall-clock counter is read when a second is charged (and the first
  // time), not at every key poll of a display loop.
  if (delta > 0 || s.Caller.LastTick == 0) s.Caller.LastTick = ClockSeconds();
  if (s.Caller.TimerRunning) {
    s.Caller.SecondsLeft -= static_cast<int32_t>(delta);
    s.Caller.IdleSeconds += static_cast<int32_t>(delta);
  }
}

// A display loop polls for a key after every line it sends; flushing the
// caller's queue at each of those polls would send the text in line-sized
// pieces, a system call per line, and repaint the console each time. A poll
// refreshes both at most every kPollFlushMs (a full queue goes out by itself,
// and every wait flushes).
constexpr int64_t kPollFlushMs = 10;
int64_t gLastFlushMs = 0;

// Waits for input at most until the next whole second of the accounting (so
// the status line shows every second), never longer than maxMs.
void WaitForKeys(int maxMs) {
  Session& s = Sess();
  platform::CallerChannel& channel = comm_detail::Channel();
  const bool remote = comm_detail::IsRemote() && channel.IsOpen();
  const int64_t now = platform::CoarseMillis();
  if (maxMs > 0 || now - gLastFlushMs >= kPollFlushMs || now < gLastFlushMs) {
    platform::ConsoleRefresh();
    if (remote) channel.Flush();
    gLastFlushMs = now;
  }
  if (maxMs <= 0) return;
  int64_t toNextSecond = 1000 - (platform::CoarseMillis() - gMonoMark) % 1000;
  if (toNextSecond < 1) toNextSecond = 1;
  const int timeout = static_cast<int>(toNextSecond < maxMs ? toNextSecond : maxMs);
  const int consoleFd = s.LocalKeysOn ? platform::ConsoleKeyFd() : -1;
  const int channelFd = remote && s.RemoteKeysOn ? channel.PollFd() : -1;
  platform::WaitForInput(consoleFd, channelFd, timeout);
}

std::string MinutesSeconds(int32_t seconds) {
  return LongToText(seconds / 60) + ":" + TwoDigits(seconds % 60);
}

// The same text for 0 or more seconds, blank-padded to `width`, built in
// place: the status line gets it at every key poll.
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

// The two clocks of the status line: a display loop polls for a key after
// every line, and the fields change once a second at most. A field is written
// again only when its value or colour changed or some other status text was
// written meanwhile.
struct StatusField {
  int32_t value = 0;
  uint8_t colour = 0;
  int row = 0;
  uint64_t writes = ~uint64_t{0};
};

StatusField gIdleField, gLeftField;

void ShowStatusField(StatusField& field, int col, int row, int32_t value, uint8_t colour, int width) {
  if (field.value == value && field.colour == colour && field.row == row &&
      field.writes == comm_detail::VideoWrites())
    return;
  char buf[24];
  if (value >= 0) {
    platform::Screen().VideoWrite(col, row, MinutesSecondsField(value, width, buf), colour);
  } else {
    platform::Screen().VideoWrite(col, row, PadRight(MinutesSeconds(value), width), colour);
  }
  field = StatusField{value, colour, row, comm_detail::VideoWrites()};
}

}  // namespace

namespace comm_detail {

void ResetTimeAccounting() {
  gMonoMark = platform::CoarseMillis();
  Sess().Caller.LastTick = ClockSeconds();
}

void DropConsoleKeys() {
  uint8_t key = 0;
  while (TakeConsoleKey(key)) {
  }
}

}  // namespace comm_detail

int64_t ClockSeconds() {
  static const int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const platform::DateTime t = platform::Now();
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  // 32-bit arithmetic as the counter has always had; it wraps after 2048.
  const uint32_t value = static_cast<uint32_t>(kDaysBefore[month - 1] + t.day) * 86400u +
                         static_cast<uint32_t>(t.year - 1980) * 31536000u +
                         static_cast<uint32_t>(t.hour) * 3600u +
                         static_cast<uint32_t>(t.minute) * 60u + static_cast<uint32_t>(t.second);
  return static_cast<int32_t>(value);
}

void ReleaseTimeSlice() { WaitForKeys(1000); }

void SetTimerRunning(bool running) {
  Session& s = Sess();
  if (running) {
    if (!s.Caller.TimerRunning) comm_detail::ResetTimeAccounting();
    s.Caller.TimerRunning = true;
  } else {
    s.Caller.TimerRunning = false;
  }
}

bool RemoteKeyReady() {
  CheckSession();
  if (Sess().LastError == 1) return false;
  platform::CallerChannel& channel = comm_detail::Channel();
  return comm_detail::IsRemote() && channel.IsOpen() && channel.InputReady();
}

bool KeyReady() { return ConsoleKeyWaiting() || RemoteKeyReady(); }

char GetKey() {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return 0;
  char key = 0;
  s.Caller.IdleWarned = false;
  platform::CallerChannel& channel = comm_detail::Channel();
  do {
    ChargeElapsedTime();

    bool took = false;
    if (KeyReady()) {
      uint8_t console = 0;
      if (s.LocalKeysOn && TakeConsoleKey(console)) {
        took = true;
        // An extended key comes as 0 and its scan code: the scan code is the key.
        if (console == 0) TakeConsoleKey(console);
        key = s.Hooks.LocalKeyFilter != nullptr ? s.Hooks.LocalKeyFilter(static_cast<char>(console))
                                          : static_cast<char>(console);
        s.Caller.IdleSeconds = 0;
      } else if (comm_detail::IsRemote() && s.RemoteKeysOn && channel.IsOpen()) {
        const int byte = channel.ReadByte();
        if (byte >= 0) {
          took = true;
          key = s.Hooks.RemoteKeyFilter != nullptr ? s.Hooks.RemoteKeyFilter(static_cast<char>(byte))
                                             : static_cast<char>(byte);
          s.Caller.IdleSeconds = 0;
        }
      }
    }
    // Nothing taken: wait (a poll with a timeout) instead of spinning. A
    // single poll (KeyWait off) only refreshes and flushes.
    if (!took) WaitForKeys(s.KeyWait ? 1000 : 0);

    if (s.Caller.InactivityLimit > 0) {
      uint8_t colour = s.Status.IdleColour;
      int32_t shown = s.Caller.IdleSeconds;
      if (s.Caller.IdleSeconds >= static_cast<int32_t>(s.Caller.InactivityLimit)) {
        InactivityTimeout();
      } else if (s.Caller.IdleSeconds >= static_cast<int32_t>(s.Caller.InactivityLimit) - 60) {
        colour = s.Status.IdleWarnColour;
        if (!s.Caller.IdleWarned) {
          SendText("\a\a");
          WaitMillis(500);
          SendText("\a");
          s.Caller.IdleWarned = true;
        }
      } else if (s.Caller.IdleSeconds <= 15) {
        shown = 0;
      }
      if (s.Status.StatusRow > 0) ShowStatusField(gIdleField, 65, s.Status.StatusRow, shown, colour, 0);
    }

    if (s.Caller.SecondsLeft <= 0) {
      if (s.Status.StatusRow > 0)
        VideoWrite(74, s.Status.StatusRow, PadRight("-" + MinutesSeconds(s.Caller.SecondsLeft), 6),
                   s.Status.TimeOutColour);
      TimeLimitExceeded();
    }

    if (s.Caller.SecondsLeft <= 60 && !s.Caller.LastMinuteWarned) {
      SendText("\a\a");
      const uint8_t remembered = s.Colour.ConsoleAttr;
      SetAttr(12);
      SendLine("\r\n* You have less then 1 minute left online!", 1);
      SetAttr(remembered);
      s.Caller.LastMinuteWarned = true;
    } else if (s.Caller.SecondsLeft > 60) {
      s.Caller.LastMinuteWarned = false;
    }

    if (s.Status.StatusRow > 0) ShowStatusField(gLeftField, 74, s.Status.StatusRow, s.Caller.SecondsLeft, s.Status.TimeLeftColour, 6);

    if (comm_detail::IsRemote() && (!channel.IsOpen() || !channel.Carrier())) {
      if (s.Hooks.CarrierLostHook != nullptr)
        s.Hooks.CarrierLostHook();
      else
        CarrierLost();
      // A replaced hook that returns leaves the door offline: stop waiting.
      if (!s.Online) return 0;
    }
  } while (key == 0 && s.KeyWait);
  return key;
}

namespace {

// The tick of the coarse clock of the last full look for a key by PollKey,
// and what that look watched as it left it.
int64_t gLastFullLookMs = -1;

struct Watched {
  int32_t secondsLeft, idleSeconds;
  int statusRow;
  bool timerRunning, online;
  bool operator==(const Watched&) const = default;
};
Watched gWatched{};

Watched WatchedNow(const Session& s) {
  return Watched{s.Caller.SecondsLeft, s.Caller.IdleSeconds, s.Status.StatusRow, s.Caller.TimerRunning, s.Online};
}

// The coarse clock for a quick look: read at every sixteenth look, and
// whenever the caller's queue went out since the last reading, which is
// where a display loop on a slow line spends its time. Between readings a
// fast loop sends a few microseconds of text.
constexpr uint32_t kLooksPerClockReading = 16;
uint32_t gLooksSinceReading = 0;
uint32_t gWritesAtReading = 0;

int64_t LookClock() {
  const uint32_t writes = comm_detail::Channel().Writes();
  if (++gLooksSinceReading < kLooksPerClockReading && writes == gWritesAtReading && gLastFullLookMs >= 0)
    return gLastFullLookMs;
  gLooksSinceReading = 0;
  gWritesAtReading = writes;
  return platform::CoarseMillis();
}

// A display loop looks for a key after every line. Within one tick of the
// coarse clock after a full look, with nothing come on the line, nothing the
// full look watches can have changed (no second charged, no flush due, the
// same clocks on the status line, no hang-up noticed): a key already
// received is all there is to take. Console keys are looked for at the next
// full look, a few milliseconds later at most.
bool QuickLook(Session& s, char& key) {
  if (s.LastError == 1 || gHavePending) return false;
  const int64_t now = LookClock();
  if (now != gLastFullLookMs || !(WatchedNow(s) == gWatched)) {
    gLastFullLookMs = now;
    return false;
  }
  key = 0;
  if (comm_detail::IsRemote()) {
    platform::CallerChannel& channel = comm_detail::Channel();
    if (!channel.IsOpen() || !channel.Quiet()) return false;
    if (s.RemoteKeysOn) {
      const int byte = channel.BufferedByte();
      if (byte >= 0)
        key = s.Hooks.RemoteKeyFilter != nullptr ? s.Hooks.RemoteKeyFilter(static_cast<char>(byte)) : static_cast<char>(byte);
    }
  }
  s.Caller.IdleWarned = false;
  return true;
}

}  // namespace

size_t PeekQuickKeys(char* keys, size_t n) {
  Session& s = Sess();
  CheckSession();
  // As QuickLook, for every one of the n looks at once, but nothing is
  // changed when they cannot all be quick: the next look is then a full one
  // by PollKey, which must find the state as its last look left it.
  if (s.LastError == 1 || gHavePending || gLastFullLookMs < 0 || !(WatchedNow(s) == gWatched)) return 0;
  const int64_t now = platform::CoarseMillis();
  if (now != gLastFullLookMs) return 0;
  size_t got = 0;
  if (comm_detail::IsRemote()) {
    platform::CallerChannel& channel = comm_detail::Channel();
    if (!channel.IsOpen() || !channel.Quiet()) return 0;
    if (s.RemoteKeysOn) got = channel.PeekBuffered(keys, n);
  }
  // Filters map keys without side effects: applied here, and again when
  // the keys not taken now are read later.
  if (s.Hooks.RemoteKeyFilter != nullptr && s.Hooks.RemoteKeyFilter != comm_detail::SameKey)
    for (size_t i = 0; i < got; ++i) keys[i] = s.Hooks.RemoteKeyFilter(keys[i]);
  for (size_t i = got; i < n; ++i) keys[i] = 0;
  // That was a reading of the clock, as LookClock makes them.
  gLooksSinceReading = 0;
  gWritesAtReading = comm_detail::Channel().Writes();
  return n;
}

void TakeQuickKeys(size_t k) {
  Session& s = Sess();
  if (comm_detail::IsRemote() && s.RemoteKeysOn) comm_detail::Channel().SkipBuffered(k);
  s.Caller.IdleSeconds = 0;
  s.Caller.IdleWarned = false;
  gLooksSinceReading += static_cast<uint32_t>(k);
}

char PollKey() {
  Session& s = Sess();
  CheckSession();
  char quick = 0;
  if (QuickLook(s, quick)) {
    s.Caller.IdleSeconds = 0;
    return quick;
  }
  const bool wait = s.KeyWait;
  s.KeyWait = false;
  const char key = GetKey();
  s.KeyWait = wait;
  s.Caller.IdleSeconds = 0;
  gWatched = WatchedNow(s);
  return key;
}

}  // namespace korvel
