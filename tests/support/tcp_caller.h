// A caller on a TCP connection over loopback, and what a test needs to
// start the door as a listener does: a port, a program in the background.
// Every wait polls with a timeout; nothing sleeps to synchronise.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/door_process.h"
#include "support/other_user.h"
#include "support/telnet_client.h"
#include "support/vt_screen.h"

namespace korvel::testing {

// A listening socket on 127.0.0.1, on a port of the system's choice.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int Port() const { return port_; }  // 0 when listening failed
  // The next connection's descriptor; -1 when none came in time.
  int Accept(int timeoutMs = kWaitMs);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port nobody listens on at the moment, for a program that
// listens itself.
int UnusedLoopbackPort();

// A program started in the background in its own process group, with
// exactly the given environment, in the given directory, with the given
// descriptors as its standard input, output and error (-1: /dev/null).
// The destructor ends the group.
class Background {
 public:
  Background() = default;
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // `program` is the file run (argv[0] when empty).
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
             int in = -1, int out = -1, int err = -1, const std::string& program = "",
             const ChildAccount& account = {});
  int Wait(int timeoutMs = kWaitMs);  // the exit code (128 + signal), -1 on timeout
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

class TcpCaller;

// Connects the caller to the listener and takes the connection on the
// listener's side: its descriptor, -1 when either failed.
int ConnectCaller(LoopbackListener& listener, TcpCaller& caller);

// Starts korvel in the scratch BBS's program directory with the
// connection as descriptors 0 and 1, as inetd, systemd and socat hand it
// over, the caller's line set to `line` (KORVEL_COM1; none when empty, for a
// line a drop file names), as the BBS's Account says; its standard error
// goes to the file door.err in the BBS's root. The connection is closed here.
bool StartDoorOnConnection(Background& door, TempBbs& bbs, const std::vector<std::string>& args,
                           const std::string& line, int conn);

class TcpCaller {
 public:
  // `telnet`: the door's side speaks telnet, so its commands are taken out
  // of what is seen, and keys go out as a telnet client sends them.
  // `utf8`: the caller's terminal reads UTF-8, not the PC character set.
  // The terminal answers what the door asks of it (a cursor position).
  TcpCaller(bool telnet, bool utf8);
  ~TcpCaller();
  TcpCaller(const TcpCaller&) = delete;
  TcpCaller& operator=(const TcpCaller&) = delete;

  bool Connect(int port, int timeoutMs = kWaitMs);  // retries until a listener is there
  // A terminal that keeps quiet when asked for its cursor position.
  void AnswerNothing() { answers_ = false; }
  void Send(std::string_view keys);
  // Waits until the data received after the mark holds the text; the mark
  // then moves behind it.
  bool WaitFor(std::string_view text, int timeoutMs = kWaitMs);
  bool WaitEof(int timeoutMs = kWaitMs);  // the door closed the connection
  void Close();

  const std::string& Data() const { return data_; }  // the door's bytes, telnet commands taken out
  const std::string& Wire() const { return wire_; }  // everything as it came
  std::string Since(size_t pos) const { return pos < data_.size() ? data_.substr(pos) : ""; }
  size_t Mark() const { return mark_; }
  const VtScreen& Screen() const { return *screen_; }

 private:
  void Read(int timeoutMs);
  void SendWire(std::string_view bytes);

  bool telnet_, utf8_;
  int fd_ = -1;
  bool eof_ = false;
  bool answers_ = true;
  TelnetDecoder telnetIn_;
  std::string data_, wire_;
  size_t mark_ = 0;
  std::unique_ptr<VtScreen> screen_;
};

}  // namespace korvel::testing
