// Key input: taking a key from the console or the caller, and the wait in
// between, each pass with the supervision step (comm/supervision.h); what
// GetKey and PollKey keep between calls. The caller's bytes go through a
// key decoder (platform/screen/key_decoder.h), as the console's do, so
// that a terminal's sequence for a cursor, editing or function key is one
// key. Used by the files of the communications module only; the operations
// are in session.h.
#pragma once
#include <cstdint>

#include "comm/session.h"
#include "platform/screen/key_decoder.h"

namespace korvel::comm_detail {

class KeyInput {
 public:
  char Get();
  KeyStroke GetStroke();
  char Poll();
  bool KeyReady();
  bool RemoteKeyReady();
  void DropConsoleKeys();
  // Forgets the caller's keys read ahead and a sequence under way (the
  // line's input was thrown away).
  void DropCallerKeys() { callerKeys_.Clear(); }
  // Waits for input at most until the supervision's next check is due, or
  // an unfinished key sequence's time is up, never longer than maxMs; with
  // 0, only refreshes the console and flushes the caller's queue when that
  // is due.
  void WaitForKeys(int maxMs);

 private:
  // What a full look for a key watched as it left it.
  struct Watched {
    int32_t secondsLeft, idleSeconds;
    int statusRow;
    bool timerRunning, online;
    bool operator==(const Watched&) const = default;
  };
  static Watched WatchedNow(const Session& s);

  bool ConsoleKeyWaiting();
  bool TakeConsoleKey(platform::TerminalKey& key);
  // Takes a key that has come, the console's first; true when one was
  // taken, whatever the key filter made of it.
  bool TakeKey(const Session& s, KeyStroke& key);
  bool TakeCallerKey(const Session& s, KeyStroke& key);
  // What the caller's line holds now into the decoder, then its timeout.
  void ReadCallerKeys();
  // The wait of GetKey (characters only) and GetKeyStroke (any key).
  KeyStroke Wait(bool anyKey);
  bool QuickLook(Session& s, char& key);

  // One console key read ahead, so that KeyReady can look without taking it.
  bool havePending_ = false;
  platform::TerminalKey pending_;
  platform::KeyDecoder callerKeys_;
  int64_t lastFlushMs_ = 0;  // when a look last flushed the output
  int64_t lastFullLookMs_ = -1;  // the coarse clock's tick at the last full look
  Watched watched_{};
};

}  // namespace korvel::comm_detail
