// Key input with the supervision of time left, idle time and carrier.
#include "comm/key_input.h"

#include <cstdint>
#include <string>

#include "comm/colour.h"
#include "comm/comm_internal.h"
#include "comm/session.h"
#include "platform/line/caller_channel.h"
#include "platform/os/clock.h"
#include "platform/screen/console.h"
#include "util/text.h"

namespace korvel {

namespace comm_detail {

namespace {

// A display loop looks for a key after every line it sends; flushing the
// caller's queue at each of those looks would send the text in line-sized
// pieces, a system call per line, and repaint the console each time. A look
// refreshes both at most every kPollFlushMs (a full queue goes out by itself,
// and every wait flushes).
constexpr int64_t kPollFlushMs = 10;

std::string MinutesSeconds(int32_t seconds) {
  return LongToText(seconds / 60) + ":" + TwoDigits(seconds % 60);
}

// The same text for 0 or more seconds, blank-padded to `width`, built in
// place: the status line gets it at every full look.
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

// A key from the caller as the running function gets it: DEL, which
// today's terminals send for Backspace, is Backspace as on the console.
char CallerKey(const Session& s, int byte) {
  const char key = byte == 127 ? '\b' : static_cast<char>(byte);
  return s.Hooks.RemoteKeyFilter != nullptr ? s.Hooks.RemoteKeyFilter(key) : key;
}

}  // namespace

bool KeyInput::ConsoleKeyWaiting() {
  if (havePending_) return true;
  uint8_t key = 0;
  if (platform::ConsoleReadKey(key)) {
    pending_ = key;
    havePending_ = true;
  }
  return havePending_;
}

bool KeyInput::TakeConsoleKey(uint8_t& key) {
  if (!ConsoleKeyWaiting()) return false;
  key = pending_;
  havePending_ = false;
  return true;
}

void KeyInput::DropConsoleKeys() {
  uint8_t key = 0;
  while (TakeConsoleKey(key)) {
  }
}

// Time is charged from the monotonic clock: the wall clock may be set back or
// forward (and the day number of ClockSeconds repeats at 29 Feb / 1 Mar), but
// the caller's time must not jump. Whole seconds are charged; the remainder
// stays in the mark so no time is lost between readings.
void KeyInput::ChargeElapsedTime() {
  SessionCaller& c = Sess().Caller;
  const int64_t now = platform::CoarseMillis();
  int64_t delta = (now - monoMark_) / 1000;
  if (delta < 0) {
    monoMark_ = now;
    delta = 0;
  }
  monoMark_ += delta * 1000;
  // The wall-clock counter is read when a second is charged (and the first
  // time), not at every look of a display loop.
  if (delta > 0 || c.LastTick == 0) c.LastTick = ClockSeconds();
  if (c.TimerRunning) {
    c.SecondsLeft -= static_cast<int32_t>(delta);
    c.IdleSeconds += static_cast<int32_t>(delta);
  }
}

void KeyInput::ResetTimeAccounting() {
  monoMark_ = platform::CoarseMillis();
  Sess().Caller.LastTick = ClockSeconds();
}

void KeyInput::WaitForKeys(int maxMs) {
  Session& s = Sess();
  platform::CallerChannel& channel = Channel();
  const bool remote = IsRemote() && channel.IsOpen();
  const int64_t now = platform::CoarseMillis();
  if (maxMs > 0 || now - lastFlushMs_ >= kPollFlushMs || now < lastFlushMs_) {
    platform::ConsoleRefresh();
    if (remote) channel.Flush();
    lastFlushMs_ = now;
  }
  if (maxMs <= 0) return;
  int64_t toNextSecond = 1000 - (platform::CoarseMillis() - monoMark_) % 1000;
  if (toNextSecond < 1) toNextSecond = 1;
  const int timeout = static_cast<int>(toNextSecond < maxMs ? toNextSecond : maxMs);
  const int consoleFd = s.LocalKeysOn ? platform::ConsoleKeyFd() : -1;
  const int channelFd = remote && s.RemoteKeysOn ? channel.PollFd() : -1;
  platform::WaitForInput(consoleFd, channelFd, timeout);
}

// The two clocks of the status line change once a second at most; a field
// is written again only when its value or colour changed or some other
// status text was written meanwhile.
void KeyInput::ShowStatusField(StatusField& field, int col, int row, int32_t value, uint8_t colour, int width) {
  const uint64_t writes = Unit().videoWrites;
  if (field.value == value && field.colour == colour && field.row == row && field.writes == writes) return;
  char buf[24];
  if (value >= 0) {
    platform::Screen().VideoWrite(col, row, MinutesSecondsField(value, width, buf), colour);
  } else {
    platform::Screen().VideoWrite(col, row, PadRight(MinutesSeconds(value), width), colour);
  }
  field = StatusField{value, colour, row, writes};
}

bool KeyInput::RemoteKeyReady() {
  CheckSession();
  if (Sess().LastError == 1) return false;
  platform::CallerChannel& channel = Channel();
  return IsRemote() && channel.IsOpen() && channel.InputReady();
}

bool KeyInput::KeyReady() { return ConsoleKeyWaiting() || RemoteKeyReady(); }

char KeyInput::Get() {
  CheckSession();
  Session& s = Sess();
  SessionCaller& c = s.Caller;
  if (s.LastError == 1) return 0;
  char key = 0;
  c.IdleWarned = false;
  platform::CallerChannel& channel = Channel();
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
        c.IdleSeconds = 0;
      } else if (IsRemote() && s.RemoteKeysOn && channel.IsOpen()) {
        const int byte = channel.ReadByte();
        if (byte >= 0) {
          took = true;
          key = CallerKey(s, byte);
          c.IdleSeconds = 0;
        }
      }
    }
    // Nothing taken: wait (a poll with a timeout) instead of spinning. A
    // single look (KeyWait off) only refreshes and flushes.
    if (!took) WaitForKeys(s.KeyWait ? 1000 : 0);

    if (c.InactivityLimit > 0) {
      uint8_t colour = s.Status.IdleColour;
      int32_t shown = c.IdleSeconds;
      if (c.IdleSeconds >= static_cast<int32_t>(c.InactivityLimit)) {
        InactivityTimeout();
      } else if (c.IdleSeconds >= static_cast<int32_t>(c.InactivityLimit) - 60) {
        colour = s.Status.IdleWarnColour;
        if (!c.IdleWarned) {
          SendText("\a\a");
          WaitMillis(500);
          SendText("\a");
          c.IdleWarned = true;
        }
      } else if (c.IdleSeconds <= 15) {
        shown = 0;
      }
      if (s.Status.StatusRow > 0) ShowStatusField(idleField_, 65, s.Status.StatusRow, shown, colour, 0);
    }

    if (c.SecondsLeft <= 0) {
      if (s.Status.StatusRow > 0)
        VideoWrite(74, s.Status.StatusRow, PadRight("-" + MinutesSeconds(c.SecondsLeft), 6),
                   s.Status.TimeOutColour);
      TimeLimitExceeded();
    }

    if (c.SecondsLeft <= 60 && !c.LastMinuteWarned) {
      SendText("\a\a");
      const uint8_t remembered = s.Colour.ConsoleAttr;
      SetAttr(12);
      SendLine("\r\n* You have less then 1 minute left online!", 1);
      SetAttr(remembered);
      c.LastMinuteWarned = true;
    } else if (c.SecondsLeft > 60) {
      c.LastMinuteWarned = false;
    }

    if (s.Status.StatusRow > 0)
      ShowStatusField(leftField_, 74, s.Status.StatusRow, c.SecondsLeft, s.Status.TimeLeftColour, 6);

    if (IsRemote() && (!channel.IsOpen() || !channel.Carrier())) {
      s.EndReason = SessionEnd::kCarrierLost;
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

KeyInput::Watched KeyInput::WatchedNow(const Session& s) {
  return Watched{s.Caller.SecondsLeft, s.Caller.IdleSeconds, s.Status.StatusRow, s.Caller.TimerRunning, s.Online};
}

// A display loop looks for a key after every line. Within one tick of the
// coarse clock after a full look, with the session as that look left it and
// nothing come on the line, nothing the full look watches can have changed
// (no second charged, no flush due, the same clocks on the status line, no
// hang-up noticed): a key already received is all there is to take. Console
// keys are looked for at the next full look, a tick later at most.
bool KeyInput::QuickLook(Session& s, char& key) {
  if (s.LastError == 1 || havePending_) return false;
  const int64_t now = platform::CoarseMillis();
  if (now != lastFullLookMs_ || !(WatchedNow(s) == watched_)) {
    lastFullLookMs_ = now;
    return false;
  }
  key = 0;
  if (IsRemote()) {
    platform::CallerChannel& channel = Channel();
    if (!channel.IsOpen() || !channel.Quiet()) return false;
  }
  if (IsRemote() && s.RemoteKeysOn) {
    const int byte = Channel().BufferedByte();
    if (byte >= 0) key = CallerKey(s, byte);
  }
  s.Caller.IdleWarned = false;
  return true;
}

char KeyInput::Poll() {
  Session& s = Sess();
  CheckSession();
  char quick = 0;
  if (QuickLook(s, quick)) {
    s.Caller.IdleSeconds = 0;
    return quick;
  }
  const bool wait = s.KeyWait;
  s.KeyWait = false;
  const char key = Get();
  s.KeyWait = wait;
  s.Caller.IdleSeconds = 0;
  watched_ = WatchedNow(s);
  return key;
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

void SetTimerRunning(bool running) {
  SessionCaller& c = Sess().Caller;
  if (running) {
    if (!c.TimerRunning) comm_detail::Unit().keys.ResetTimeAccounting();
    c.TimerRunning = true;
  } else {
    c.TimerRunning = false;
  }
}

bool RemoteKeyReady() { return comm_detail::Unit().keys.RemoteKeyReady(); }
bool KeyReady() { return comm_detail::Unit().keys.KeyReady(); }
char GetKey() { return comm_detail::Unit().keys.Get(); }
char PollKey() { return comm_detail::Unit().keys.Poll(); }

}  // namespace korvel
