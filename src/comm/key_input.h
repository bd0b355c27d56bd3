// Key input with the supervision of time left, idle time and carrier: what
// GetKey and PollKey keep between calls. Used by the files of the
// communications module only; the operations are in session.h.
#pragma once
#include <cstdint>

#include "comm/session.h"

namespace korvel::comm_detail {

class KeyInput {
 public:
  char Get();
  char Poll();
  bool KeyReady();
  bool RemoteKeyReady();
  void DropConsoleKeys();
  // Starts the time accounting afresh from now (nothing elapsed is charged).
  void ResetTimeAccounting();
  // Waits for input at most until the next whole second of the accounting,
  // never longer than maxMs; with 0, only refreshes the console and flushes
  // the caller's queue when that is due.
  void WaitForKeys(int maxMs);

 private:
  // A status-line clock as last written: a field still shown as it was
  // needs no new writing.
  struct StatusField {
    int32_t value = 0;
    uint8_t colour = 0;
    int row = 0;
    uint64_t writes = ~uint64_t{0};  // the module's VideoWrite count then
  };
  // What a full look for a key watched as it left it.
  struct Watched {
    int32_t secondsLeft, idleSeconds;
    int statusRow;
    bool timerRunning, online;
    bool operator==(const Watched&) const = default;
  };
  static Watched WatchedNow(const Session& s);

  bool ConsoleKeyWaiting();
  bool TakeConsoleKey(uint8_t& key);
  void ChargeElapsedTime();
  void ShowStatusField(StatusField& field, int col, int row, int32_t value, uint8_t colour, int width);
  bool QuickLook(Session& s, char& key);

  // Time is charged from the monotonic clock, whole seconds from this mark.
  int64_t monoMark_ = 0;
  // One console key read ahead, so that KeyReady can look without taking it.
  bool havePending_ = false;
  uint8_t pending_ = 0;
  int64_t lastFlushMs_ = 0;  // when a look last flushed the output
  StatusField idleField_, leftField_;
  int64_t lastFullLookMs_ = -1;  // the coarse clock's tick at the last full look
  Watched watched_{};
};

}  // namespace korvel::comm_detail
