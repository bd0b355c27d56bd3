// Key input: a key taken, or a wait, with the supervision step each pass.
#include "comm/key_input.h"

#include <cstdint>
#include <string_view>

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

// A key as the running function gets it: a character through its side's
// key filter (from the caller, DEL, which today's terminals send for
// Backspace, the decoder has made Backspace, as on the console), a key
// without one as it is.
KeyStroke Filtered(CharFilter filter, platform::TerminalKey key) {
  if (key.Scan != 0) return KeyStroke{0, key.Scan};
  const char c = static_cast<char>(key.Char);
  return KeyStroke{filter != nullptr ? filter(c) : c, 0};
}

// What a look takes from the line at a time; more waits for the next look.
constexpr size_t kReadAhead = 256;

// Feeds the decoder with the bytes `next` gives (-1: no more), as many as a
// look takes; returns how many it took.
template <typename NextByte>
size_t FeedKeys(platform::KeyDecoder& keys, NextByte next, int64_t now) {
  char bytes[kReadAhead];
  size_t n = 0;
  for (int byte = 0; n < kReadAhead && (byte = next()) >= 0;) bytes[n++] = static_cast<char>(byte);
  if (n > 0) keys.Feed(std::string_view(bytes, n), now);
  return n;
}

}  // namespace

bool KeyInput::ConsoleKeyWaiting() {
  if (havePending_) return true;
  platform::TerminalKey key;
  if (platform::ConsoleReadKey(key)) {
    pending_ = key;
    havePending_ = true;
  }
  return havePending_;
}

bool KeyInput::TakeConsoleKey(platform::TerminalKey& key) {
  if (!ConsoleKeyWaiting()) return false;
  key = pending_;
  havePending_ = false;
  return true;
}

void KeyInput::DropConsoleKeys() {
  platform::TerminalKey key;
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
  int timeout = due < maxMs ? due : maxMs;
  if (callerKeys_.Unfinished()) {
    // The look after the wait settles a sequence whose time is up.
    const int64_t left = callerKeys_.Deadline() - now;
    if (left < timeout) timeout = left > 0 ? static_cast<int>(left) : 0;
  }
  const int consoleFd = s.LocalKeysOn ? platform::ConsoleKeyFd() : -1;
  // Without a console beside it the caller's line is waited on with one
  // read, so a page answered at once costs that read and the page's write.
  if (remote && s.RemoteKeysOn)
    channel.Wait(consoleFd, timeout);
  else
    platform::WaitForInput(consoleFd, timeout);
}

bool KeyInput::RemoteKeyReady() {
  CheckSession();
  if (Sess().LastError == 1) return false;
  platform::CallerChannel& channel = Channel();
  return IsRemote() && channel.IsOpen() && (callerKeys_.HasKey() || channel.InputReady());
}

bool KeyInput::KeyReady() { return ConsoleKeyWaiting() || RemoteKeyReady(); }

void KeyInput::ReadCallerKeys() {
  platform::CallerChannel& channel = Channel();
  const int64_t now = platform::CoarseMillis();
  // Only a look that found the line empty knows that nothing more came.
  if (FeedKeys(callerKeys_, [&] { return channel.ReadByte(); }, now) < kReadAhead) callerKeys_.Tick(now);
}

bool KeyInput::TakeCallerKey(const Session& s, KeyStroke& key) {
  platform::CallerChannel& channel = Channel();
  if (!IsRemote() || !s.RemoteKeysOn || !channel.IsOpen()) return false;
  ReadCallerKeys();
  platform::TerminalKey got;
  if (!callerKeys_.Next(got)) return false;
  key = Filtered(s.Hooks.RemoteKeyFilter, got);
  return true;
}

bool KeyInput::TakeKey(const Session& s, KeyStroke& key) {
  CheckSession();
  if (Sess().LastError == 1) return false;
  platform::TerminalKey console;
  if (s.LocalKeysOn && TakeConsoleKey(console)) {
    key = Filtered(s.Hooks.LocalKeyFilter, console);
    return true;
  }
  return TakeCallerKey(s, key);
}

KeyStroke KeyInput::Wait(bool anyKey) {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return KeyStroke{};
  s.Caller.IdleWarned = false;
  KeyStroke key;
  do {
    key = KeyStroke{};
    const bool took = TakeKey(s, key);
    if (!Unit().supervision.Step(s, took).waitOn) return KeyStroke{};
    // Nothing taken: wait (a poll with a timeout) instead of spinning. A
    // single look (KeyWait off) only refreshes and flushes.
    if (!took) WaitForKeys(s.KeyWait ? 1000 : 0);
    if (!anyKey) key.Scan = 0;  // a key without a character is passed over
  } while (key.Char == 0 && key.Scan == 0 && s.KeyWait);
  return key;
}

char KeyInput::Get() { return Wait(false).Char; }

KeyStroke KeyInput::GetStroke() { return Wait(true); }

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
    // A full look read the line; what it left in the channel's buffer
    // (beyond what a look takes at a time) is there without reading.
    platform::CallerChannel& channel = Channel();
    FeedKeys(callerKeys_, [&] { return channel.BufferedByte(); }, now);
    platform::TerminalKey got;
    if (callerKeys_.Next(got)) key = Filtered(s.Hooks.RemoteKeyFilter, got).Char;  // a key without a character: none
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
KeyStroke GetKeyStroke() { return comm_detail::Unit().keys.GetStroke(); }
char PollKey() { return comm_detail::Unit().keys.Poll(); }

}  // namespace korvel
