// The caller's line behind the FOSSIL operations.
//
// Port n is connected through the environment variable KORVEL_COM<n>:
//   a device path  - a serial port: raw mode, carrier from DCD, DTR raised and
//                    lowered; a device that cannot report DCD (a pty) has
//                    carrier until it hangs up;
//   fd:N           - an inherited descriptor (socket, pipe, pty) handed over
//                    by the host; carrier until end of file or hang-up;
//                    lowering DTR shuts the connection down;
//   with ",telnet" appended - IAC negotiation is stripped from input and 0xFF
//                    doubled on output.
// Without the variable, port n is /dev/ttyS<n-1>. Speed and line settings are
// never programmed. SIGPIPE is ignored; a failed write marks the carrier lost.
// Where the line supports it, arriving input raises SIGIO (O_ASYNC), so that a
// look for a key while nothing came costs no system call.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/background_writer.h"
#include "platform/byte_buffer.h"
#include "platform/telnet_filter.h"

struct termios;

namespace korvel::platform {

class CallerChannel {
 public:
  // Opens port n (1 = COM1); false when nothing answers (the session then
  // stays remote with no carrier ... callers treat it as FOSSIL error 2).
  bool Open(int port);
  bool IsOpen() const;
  std::string Identification() const;  // e.g. "KORVEL serial layer 1.00 on fd:3"

  // Queues bytes for the caller; sent when the buffer fills, on Flush and
  // before every wait for input.
  void Send(std::string_view bytes);
  // Room for at most n bytes at the end of the queue, for a writer that
  // builds its bytes in place and then commits them (QueueCommit with the end
  // of what it wrote). Null when bytes need escaping on the way out or
  // cannot be sent: then Send is the way.
  char* QueueRoom(size_t n);
  void QueueCommit(const char* end);
  void Flush();          // writes the queue out
  void Drain();          // Flush, then waits until the line has sent it
  bool InputReady();     // a byte can be read without waiting
  int ReadByte();        // next input byte or -1 when none is waiting
  void PurgeInput();     // drops waiting input
  bool Carrier();        // false after hang-up, end of file or failed write
  // Nothing has happened on the line since it was last looked at: it raises
  // a notice for input and hang-up, none came, and it has no DCD of its own
  // to watch. Then a byte already received is all a quick look can find.
  bool Quiet() const;
  int BufferedByte();    // a byte already received, or -1; never reads the line
  // Copies up to n bytes already received, without taking them; returns how
  // many. Never reads the line.
  size_t PeekBuffered(char* to, size_t n) const;
  // Takes up to n bytes already received, as n BufferedByte calls would.
  void SkipBuffered(size_t n);
  // Counts the times the queue went out to the line: where a door that only
  // queues text can have spent time.
  uint32_t Writes() const { return writes_; }
  void SetDtr(bool raise);
  int PollFd() const;    // descriptor to wait on, -1 when closed
  void Close();

  CallerChannel() = default;
  ~CallerChannel();
  CallerChannel(const CallerChannel&) = delete;
  CallerChannel& operator=(const CallerChannel&) = delete;

 private:
  enum class Kind : uint8_t { kNone, kDevice, kSocket, kOther };
  bool Attach(int fd, Kind kind);
  void Fill();           // reads what is waiting into the input buffer
  void Lost();           // the line is gone: nothing more is sent or read
  bool WaitWritable(int timeoutMs);
  void QueueFull();      // the queue reached its piece size
  void TakeWriterState(); // a failed background write loses the carrier
  void GiveNotices();     // the line's SIGIO to the writer's thread while it sends
  void TakeNoticesBack();  // and back to the program, which then reads the line
  void StopWriter();       // ends the writer's thread

  int fd_ = -1;
  Kind kind_ = Kind::kNone;
  bool telnet_ = false;
  bool carrier_ = false;
  bool hasDcd_ = false;       // the line reports DCD (a real serial port)
  std::string name_;
  ByteBuffer out_;            // queued for the caller (already escaped)
  size_t chunk_ = 0;          // queue size that triggers a write (by kind of line)
  BackgroundWriter writer_;   // sends full pieces of a socket or pipe, started when attached
  std::string in_;            // received, filtered, not yet read
  size_t inPos_ = 0;
  TelnetFilter filter_;
  termios* savedTermios_ = nullptr;  // line settings to put back at Close
  bool asyncInput_ = false;   // input and hang-ups raise SIGIO (O_ASYNC set here)
  bool noticesAway_ = false;  // SIGIO goes to the writer's thread
  int64_t lastLineCheck_ = 0; // last poll of a line without DCD (ms, monotonic)
  uint32_t noticeSeen_ = 0;   // input notices counted when the line was last read
  uint32_t writes_ = 0;
};

// Waits up to timeoutMs for a console key or caller input (poll, no spin).
// Either fd may be -1. Returns true when something may be ready.
bool WaitForInput(int consoleFd, int channelFd, int timeoutMs);

}  // namespace korvel::platform
