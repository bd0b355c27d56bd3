// The caller's line behind the FOSSIL operations.
//
// Port n is connected through the environment variable KORVEL_COM<n>
// (platform/os/line_setting.h):
//   a device path  - a serial port: raw mode, carrier from DCD, DTR raised and
//                    lowered; a device that cannot report DCD (a pty) has
//                    carrier until it hangs up;
//   fd:N           - an inherited descriptor (socket, pipe, pty) handed over
//                    by the host; carrier until end of file or hang-up;
//                    lowering DTR shuts the connection down;
//   ",telnet"      - IAC negotiation is stripped from input, 0xFF doubled on
//                    output, and the door negotiates character mode and asks
//                    for the window size at open (platform/line/telnet_options.h);
//   ",utf8"        - the door's text goes out as UTF-8 and the caller's comes
//                    in as UTF-8 (platform/line/charset.h); ",auto" leaves the
//                    choice to DetectUtf8; ",cp437" (the default) sends the
//                    bytes as they are.
// Without the variable, port n is /dev/ttyS<n-1>. Speed and line settings are
// never programmed. SIGPIPE is ignored; a failed write marks the carrier lost.
//
// Everything happens on the calling thread: output is queued and written
// when a piece is full (256 KB to a socket or pipe; 1 KB to a serial line
// or a terminal, so that the caller's keys are looked at between pieces),
// on Flush and before every wait; a write the line cannot take at once
// waits for room in poll(), and a line that takes nothing for the stall
// time (30 s) counts as hung up. A look for a key that does not wait reads
// the line at most every 10 ms (a key already received is taken at once),
// so that the looks of a display cost no system call; a wait reads what
// came at once. A socket is left blocking while the door uses it, so that
// a wait on it alone is one read whose time limit is the socket's receive
// timeout (its other reads and writes do not wait); any other line is made
// non-blocking and waited for in poll(). No signal is asked for on the
// line. The status flags (and a socket's receive timeout) belong to the
// open file description, which the host BBS and any child program share:
// they, and the terminal settings, are put back as the door found them
// when the line is lent to a child and when it is closed.
#pragma once
#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes/byte_buffer.h"
#include "platform/line/charset.h"
#include "platform/line/telnet_filter.h"
#include "platform/line/telnet_options.h"
#include "platform/os/line_setting.h"

struct termios;

namespace korvel::platform {

class CallerChannel {
 public:
  // Opens port n (1 = COM1); false when the setting is wrong or the line
  // cannot be opened, with the reason in OpenError.
  bool Open(int port);
  // The setting and the system's reason, as "KORVEL_COM1=fd:9: Bad file
  // descriptor"; empty after a successful Open.
  const std::string& OpenError() const { return openError_; }
  bool IsOpen() const;
  std::string Identification() const;  // e.g. "KORVEL serial layer 1.00 on fd:3"

  // Queues bytes for the caller; a full piece goes out at once, the rest on
  // Flush and before every wait for input.
  void Send(std::string_view bytes);
  // The queue itself, for a writer that builds its bytes where they will be
  // sent (then QueueFilled); null when the bytes need escaping on the way
  // out or cannot be sent: then Send is the way.
  ByteBuffer* QueueInPlace() { return fd_ >= 0 && carrier_ && !telnet_ && !utf8_ ? &out_ : nullptr; }
  void QueueFilled() {
    if (out_.size() >= chunk_) Flush();
  }
  void Flush();          // writes the queue out
  void Drain();          // Flush, then waits until the line has sent it; the next look reads the line
  bool InputReady();     // a byte has come (the line is read when a look is due)
  int ReadByte();        // next input byte or -1 when none has come
  int BufferedByte();    // a byte already received, or -1; never reads the line
  // No look at the line is due: it was read less than 10 ms ago and no wait
  // has found it ready since, and it has no DCD of its own to watch. Then a
  // byte already received is all a quick look can find.
  bool Quiet() const;
  // Waits up to timeoutMs for a key at the console (consoleFd, -1 for none)
  // or input on the line, whatever has been received before; true when
  // something may have come (on the line, it has been read or is read at
  // the next look). A socket with no
  // console beside it is waited on with one read, its time limit set only
  // now and then (the largest power of two of milliseconds within it: the
  // wait may end up to half its time early, never late); anything else in
  // poll().
  bool Wait(int consoleFd, int timeoutMs);
  void PurgeInput();     // drops waiting input
  bool Carrier();        // false after hang-up, end of file or failed write
  void SetDtr(bool raise);

  // The character set the setting asks for, and whether the caller's text
  // is translated to and from UTF-8 now.
  Charset CharsetSetting() const { return charset_; }
  bool Utf8() const { return utf8_; }
  // For ",auto": asks the caller's terminal (which must understand ANSI)
  // for its cursor position before and after one character whose UTF-8
  // form has three bytes: a UTF-8 terminal moves one column, a CP437 one
  // three. Waits at most timeoutMs for the two answers, erases the
  // character again and translates from then on when the terminal is
  // UTF-8; without both answers the line stays CP437.
  bool DetectUtf8(int timeoutMs);

  // The caller's window height as his terminal last told it: a telnet
  // client's NAWS (asked for at open), a pty's size (read at open and again
  // after SIGWINCH; the signal only marks the change, this reads it); 0
  // while none is known. A height of 0 (unknown), of one row or of more
  // than 255 rows (beyond a page length) tells nothing and is ignored.
  int WindowRows();

  // Lends the line to a child program (a file transfer, an editor): what is
  // queued goes out and the line drains, then the descriptor gets back the
  // status flags (O_NONBLOCK as it was), a socket's receive timeout and the
  // terminal settings it had when the door took it. Until TakeBack the door
  // neither reads nor writes the line: output waits in the queue, input
  // looks empty and Carrier reports what it last knew. TakeBack makes the
  // line the door's again (raw, non-blocking but for a socket) and drops what
  // the child left unread, and then what still arrives until the line has
  // been quiet for half a second (three seconds at most): a transfer's last
  // bytes and a terminal's answer to them are not keys. It blocks in poll()
  // meanwhile; a hang-up ends the wait, with Carrier false.
  void Lend();
  // The same for a child the door relays the line to itself (a telnet line,
  // an editor on a pty of its own): the line drains and the channel leaves
  // it alone until TakeBack, but it stays raw, and non-blocking (a socket
  // too), for the relay's poll().
  void LendToRelay();
  void TakeBack();
  // What a child program or a relay needs of a lent line.
  int LentFd() const { return lent_ ? fd_ : -1; }
  bool Telnet() const { return telnet_; }
  bool ReportsDcd() const { return hasDcd_; }

  // How long the line may take nothing before it counts as hung up.
  void SetStallMillis(int ms) { stallMs_ = ms; }
  void Close();
  // Puts the line's flags, receive timeout and terminal settings back as
  // found, and nothing else (nothing is sent, read or closed): for an end
  // of the program that does not pass Close. Safe in a signal handler.
  void RestoreAsFound();

  CallerChannel() = default;
  ~CallerChannel();
  CallerChannel(const CallerChannel&) = delete;
  CallerChannel& operator=(const CallerChannel&) = delete;

 private:
  enum class Kind : uint8_t { kNone, kDevice, kSocket, kOther };
  bool Attach(int fd, Kind kind);
  void MakeOurs();       // raw, and non-blocking but for a socket, as the door uses the line
  void GiveBack();       // the flags, receive timeout and terminal settings as they were found
  bool ReadDue() const;  // a look reads the line now
  void Fill();           // reads what is waiting into the input buffer, when a look is due
  // One read (`wait`: a socket's blocking read); Took takes its outcome in:
  // false when it brought nothing and the line is still up.
  ssize_t ReadSome(char* buf, size_t size, bool wait);
  bool Took(const char* buf, ssize_t n, size_t asked);
  bool LimitRead(int ms);  // the receive timeout of a socket's wait; false when it cannot be set
  void TakeIn(std::string_view bytes);  // received bytes into the input buffer
  bool TakeCursorReport(int& row, int& col);  // a report of DetectUtf8's from the input
  void Lost();           // the line is gone: nothing more is sent or read
  bool WaitWritable(int timeoutMs);
  void DropUntilQuiet(int quietMs, int mostMs);  // TakeBack's wait for the line to settle
  void ReadTerminalSize();  // a terminal line's size, into windowRows_
  void TakeWindowRows(int rows);

  int fd_ = -1;
  Kind kind_ = Kind::kNone;
  bool telnet_ = false;
  Charset charset_ = Charset::kCp437;
  bool utf8_ = false;         // the caller's text is UTF-8 on the line
  bool carrier_ = false;
  bool hasDcd_ = false;       // the line reports DCD (a real serial port)
  bool lent_ = false;
  bool relayLent_ = false;    // lent to the door's own relay (still as the door uses it)
  int stallMs_ = 30000;
  int foundFlags_ = 0;        // the descriptor's status flags as found
  timeval foundReadLimit_{};  // a socket's receive timeout as found
  int readLimitMs_ = -1;      // the one the door set, -1 as found
  bool readDue_ = false;      // a wait found the line ready, or a read must be made
  int64_t lastRead_ = 0;      // when the line was last read (ms, coarse clock)
  bool terminal_ = false;     // a terminal: its size is asked of the kernel
  int windowRows_ = 0;        // the caller's window height, 0 unknown
  uint32_t resizeSeen_ = 0;   // window changes counted when its size was last read
  termios* foundTermios_ = nullptr;  // terminal settings as found (a tty only)
  std::string name_;
  std::string openError_;
  ByteBuffer out_;            // queued for the caller (already escaped)
  size_t chunk_ = 0;          // queue size that triggers a write (by kind of line)
  std::string escaped_;       // a telnet line's bytes with 0xFF doubled
  std::string translated_;    // text for a UTF-8 caller on a telnet line, before its escapes
  std::string filtered_;      // bytes received less the telnet commands
  std::string commands_;      // option commands received, two bytes each
  std::string answers_;       // and the answers to them
  std::string in_;            // received, filtered, not yet read
  size_t inPos_ = 0;
  TelnetFilter filter_;
  TelnetOptions options_;
  Utf8Output utf8Out_;
  Utf8Input utf8In_;
};

// Waits up to timeoutMs for input on a descriptor, the console's keys (poll,
// no spin); with fd -1 it only waits. Returns true when something may be
// ready. A caller's line is waited for with CallerChannel::Wait, which
// knows then that it must be read.
bool WaitForInput(int fd, int timeoutMs);

}  // namespace korvel::platform
