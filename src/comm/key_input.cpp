// Key input: a key taken, or a wait, with the supervision step each pass.
#include "comm/key_input.h"

#include <cstdint>

#include "comm/comm_internal.h"
#include "comm/session.h"
#include "comm/supervision.h"
#include "platform/line/caller_channel.h"
#include "platform/os/clock.h"
#include "platform/screen/console.h"

namespace korvel {

namespace comm_detail {

namespace {

// A display loop looks for a key after every line it sends; flushing the
// caller's queue at each of those looks would send the text in line-sized
// pieces, a system call per line, and repaint the console each time. A look
// refreshes both at most every kPollFlushMs (a full queue goes out by itself,
// and every wait flushes).
constexpr int64_t kPollFlushMs = 10;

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
  const int due = Unit().supervision.NextCheckMs();
  const int timeout = due < maxMs ? due : maxMs;
  const int consoleFd = s.LocalKeysOn ? platform::ConsoleKeyFd() : -1;
  // Without a console beside it the caller's line is waited on with one
  // read, so a page answered at once costs that read and the page's write.
  if (remote && s.RemoteKeysOn)
    channel.Wait(consoleFd, timeout);
  else
    platform::WaitForInput(consoleFd, -1, timeout);
}

bool KeyInput::RemoteKeyReady() {
  CheckSession();
  if (Sess().LastError == 1) return false;
  platform::CallerChannel& channel = Channel();
  return IsRemote() && channel.IsOpen() && channel.InputReady();
}

bool KeyInput::KeyReady() { return ConsoleKeyWaiting() || RemoteKeyReady(); }

bool KeyInput::TakeKey(const Session& s, char& key) {
  if (!KeyReady()) return false;
  uint8_t console = 0;
  if (s.LocalKeysOn && TakeConsoleKey(console)) {
    // An extended key comes as 0 and its scan code: the scan code is the key.
    if (console == 0) TakeConsoleKey(console);
    const char c = static_cast<char>(console);
    key = s.Hooks.LocalKeyFilter != nullptr ? s.Hooks.LocalKeyFilter(c) : c;
    return true;
  }
  platform::CallerChannel& channel = Channel();
  if (!IsRemote() || !s.RemoteKeysOn || !channel.IsOpen()) return false;
  const int byte = channel.ReadByte();
  if (byte < 0) return false;
  key = CallerKey(s, byte);
  return true;
}

char KeyInput::Get() {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return 0;
  s.Caller.IdleWarned = false;
  char key = 0;
  do {
    const bool took = TakeKey(s, key);
    if (!Unit().supervision.Step(s, took).waitOn) return 0;
    // Nothing taken: wait (a poll with a timeout) instead of spinning. A
    // single look (KeyWait off) only refreshes and flushes.
    if (!took) WaitForKeys(s.KeyWait ? 1000 : 0);
  } while (key == 0 && s.KeyWait);
  return key;
}

KeyInput::Watched KeyInput::WatchedNow(const Session& s) {
  return Watched{s.Caller.SecondsLeft, s.Caller.IdleSeconds, s.Status.StatusRow, s.Caller.TimerRunning, s.Online};
}

// A display loop looks for a key after every line. Within one tick of the
// coarse clock after a full look, with the session as that look left it and
// no read of the line due, nothing the supervision step watches can have
// changed (no second charged, no flush due, the same clocks on the status
// line, no hang-up noticed): a key already received is all there is to
// take. Console keys are looked for at the next full look, a tick later at
// most.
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


bool RemoteKeyReady() { return comm_detail::Unit().keys.RemoteKeyReady(); }
bool KeyReady() { return comm_detail::Unit().keys.KeyReady(); }
char GetKey() { return comm_detail::Unit().keys.Get(); }
char PollKey() { return comm_detail::Unit().keys.Poll(); }

}  // namespace korvel
