// The door as a caller meets it: a scratch BBS (host files from the fixture
// builder, a program directory for the news files) and the real korvel binary
// started on one end of the caller's line, the other end being the caller.
//
// The line is a socket pair by default: the child gets the socket as
// descriptor 3 (KORVEL_COM1=fd:3). Over a telnet line (fd:3,telnet) the
// caller speaks telnet. Over a serial line the door opens a pty's terminal
// side by its path, as it would a serial port, and the caller holds the
// other side. The child gets an empty pipe as standard input (no console
// keys, never end of file), its standard output and error in files, and no
// controlling terminal, so the console is headless. Every wait polls with a
// timeout; nothing sleeps to synchronise.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixture/host_fixture.h"
#include "support/other_user.h"
#include "support/scratch_dir.h"
#include "support/telnet_client.h"
#include "support/vt_screen.h"

namespace korvel::testing {

// Generous, so that a loaded machine still passes; nothing measures speed.
inline constexpr int kWaitMs = 10000;

// Record numbers of the callers in the standard host.
enum StandardUser : int {
  kSysopUser = 0,
  kAnsiUser = 1,
  kAvatarUser = 2,
  kTtyUser = 3,
  kNoTimeUser = 4,     // ANSI, 0 minutes left
  kOneMinuteUser = 5,  // ANSI, 1 minute left
  kLowLevelUser = 6,   // ANSI, security level 5
  kNewUser = 7,        // ANSI, first call: first-on = last-on, no calls
};

// Clock of the standard scenario: the callers last called on 11/01/93.
inline constexpr const char* kToday = "1993-11-06 10:00:00";
inline constexpr const char* kLastCallDate = "11/01/93";
inline constexpr const char* kBeforeLastCall = "1993-10-20 12:00:00";

struct RunResult {
  int ExitCode = -1;
  std::string Out, Err;
};

class TempBbs {
 public:
  TempBbs();  // the standard host, not yet written
  TempBbs(const TempBbs&) = delete;
  TempBbs& operator=(const TempBbs&) = delete;

  fixture::HostDescription Host;  // change before the first run
  std::string Now = kToday;       // KORVEL_NOW of the runs
  // A host that hands callers over in drop files and has no Renegade
  // files: none are written, the runs get no RENEGADE or drive mapping but
  // KORVEL_HOST=dropfile, and the log and display files are the program
  // directory's. Before the first run.
  bool NoHostFiles = false;
  // What every door it starts runs as (a service user, a limit of open
  // files); the test's own by default.
  ChildAccount Account;

  // Writes the host files once (further calls do nothing). Runs call it.
  void Write();

  const std::string& Root() const { return scratch_.Path(); }
  std::string ProgramDir() const { return Root() + "/DOOR/"; }
  std::string Program() const { return ProgramDir() + "korvel"; }
  std::string TextDir() const;  // Linux path of the host's text directory
  std::string LogDir() const;

  // Extra environment for every run (added after the host's).
  void SetEnv(const std::string& name, const std::string& value);
  std::vector<std::pair<std::string, std::string>> Environment(const std::string& now) const;

  // A run without a caller (POST, PACK, EXPORT, help): standard input empty.
  RunResult Run(const std::vector<std::string>& args, const std::string& now = "");
  // Any program (a converter, say) run the same way in the program directory,
  // with the given bytes as its standard input.
  RunResult RunTool(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& input, const std::string& now = "");

  // Makes the news files exist with the installation item dated long
  // before the callers' last call, so that it is old to them.
  void PrimeStore();
  // Posts a text with `korvel POST` at the given clock; options as typed on
  // the command line. Returns the POST run.
  RunResult Post(const std::string& text, const std::vector<std::string>& options,
                 const std::string& now = kToday);

  std::string ReadProgramFile(const std::string& name) const;  // "" when missing
  void WriteProgramFile(const std::string& name, std::string_view bytes) const;
  void WriteTextFile(const std::string& name, std::string_view bytes) const;
  std::string Log() const;  // the activity log KORVEL.LOG

 private:
  ScratchDir scratch_{"e2e"};
  bool written_ = false;
  int postCount_ = 0;
  std::vector<std::pair<std::string, std::string>> extraEnv_;
};

// The caller's line.
enum class LineKind {
  kSocket,  // a socket pair handed over as a descriptor
  // The same, with KORVEL_COM1=fd:3,telnet and a caller that speaks telnet:
  // it negotiates options first, sends Enter as CR NUL and 0xFF doubled, and
  // decodes what it receives (Bytes() holds the data, Wire() the bytes as
  // they came, negotiation and doubled 0xFF included).
  kTelnet,
  kSerial,  // a pty whose terminal side the door opens by its path (KORVEL_COM1=/dev/pts/N)
};
const char* LineName(LineKind kind);
inline void PrintTo(LineKind kind, std::ostream* os) { *os << LineName(kind); }  // in test names

class DoorProcess {
 public:
  DoorProcess(TempBbs& bbs, std::vector<std::string> args, LineKind line = LineKind::kSocket);
  ~DoorProcess();  // kills a door still running
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // The door learns its line from a drop file: KORVEL_COM1 is not set.
  // Before Start.
  void LineFromDropFile() { lineVariable_ = false; }
  // The descriptor the door gets its end of a socket line as (3 unless
  // set), as hosts hand over whichever they have. Before Start.
  void SetLineDescriptor(int fd) { lineFd_ = fd; }

  // Keeps the host's own copy of the door's end of the line open, as a host
  // BBS keeps the descriptor it hands over; `handOver` (before the door
  // starts) puts it in the state the host hands it over in. Before Start.
  void KeepHostLine(std::function<void(int)> handOver = {});
  int HostLine() const { return hostLine_; }  // -1 unless kept

  // The caller's window. A telnet caller's first NAWS says this size
  // (80x25 without it); a serial line's pty has it and is the door's
  // controlling terminal, as a host that runs its doors on a pty of their
  // own makes it, so that a change of size reaches the door as SIGWINCH.
  // Before Start; after Start, Resize tells the door a new size (a NAWS,
  // or the pty's size set anew); false on a line that has no window.
  void SetWindow(int columns, int rows);
  bool Resize(int columns, int rows);

  // Spawns korvel; false (with Error()) when that fails.
  bool Start();
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // Caller keys.
  void Send(std::string_view bytes);
  // Bytes put on the line exactly as given (telnet commands, say).
  void SendWire(std::string_view bytes);

  // Waits until the bytes received after the mark contain the text; on
  // success the mark moves behind it, so a script waits for each step in
  // turn. False on timeout or when the line closes first.
  bool WaitFor(std::string_view text, int timeoutMs = kWaitMs);
  // Waits until pred(all bytes received) holds.
  bool WaitUntil(const std::function<bool(const std::string&)>& pred, int timeoutMs = kWaitMs);
  // Reads whatever arrives within the time (for "nothing more comes").
  void Drain(int timeoutMs);
  // Waits until the door closes the line (end of file on the socket).
  bool WaitEof(int timeoutMs = kWaitMs);
  bool SawEof() const { return eof_; }

  const std::string& Bytes() const { return bytes_; }
  const std::string& Wire() const { return wire_; }
  size_t Mark() const { return mark_; }
  void SetMark(size_t mark) { mark_ = mark; }
  std::string Since(size_t pos) const { return pos < bytes_.size() ? bytes_.substr(pos) : ""; }

  // The caller's terminal (ANSI), fed with everything received so far.
  const VtScreen& Screen() const { return *screen_; }

  // Runs a program on the caller's end of the line until it ends, as a
  // caller's terminal runs the receiving side of a file transfer; the test
  // reads nothing meanwhile. On a socket the program gets the socket
  // itself; on a telnet line it talks through the caller's telnet (in
  // binary mode: the door's negotiation dropped and IAC IAC undone, 0xFF
  // doubled towards the door); on a serial line through the pty. Where the
  // test relays, it relays a Zmodem session: once the program has sent its
  // ZFIN, the sender's "OO" is the last it gets (given to it when the
  // sender flushed it away as it ended: once the line has brought nothing
  // for 200 ms, or more from the door came), and what the door sends after
  // that is left for the test. The program runs in `dir` with its
  // standard error in `dir`/program.err. Its exit code, -1 when it did not
  // end within the time (it is killed then).
  int RunOnCallerEnd(const std::vector<std::string>& argv, const std::string& dir, int timeoutMs = kWaitMs);

  // The caller hangs up: the socket is closed.
  void CloseCaller();
  // Waits for the door to end while reading what it still sends; the exit
  // code (128 + signal when killed), -1 on timeout.
  int WaitExit(int timeoutMs = kWaitMs);
  bool Running() const { return pid_ > 0 && !exited_; }

  std::string ConsoleOutput() const;  // the door's standard output

 private:
  void ReadAvailable(int timeoutMs);
  bool CheckExited();
  void Received(const char* bytes, size_t n);
  // The data in bytes from the door on a telnet line (negotiation dropped,
  // IAC IAC undone), the decoder's state carried on.
  std::string TelnetData(const char* bytes, size_t n);
  void ReceivedData(const std::string& data);  // data bytes (already decoded)

  TempBbs& bbs_;
  std::vector<std::string> args_;
  LineKind line_;
  int ptyTerminal_ = -1;  // a serial line's terminal side, held until the door has it open
  TelnetDecoder telnet_;  // the caller's telnet side
  std::string error_;
  pid_t pid_ = -1;
  int sock_ = -1;
  bool keepHostLine_ = false;
  bool lineVariable_ = true;
  int lineFd_ = 3;
  bool windowSet_ = false;
  int windowColumns_ = 80, windowRows_ = 25;
  std::function<void(int)> handOver_;
  int hostLine_ = -1;
  int stdinWrite_ = -1;
  int pidfd_ = -1;
  bool eof_ = false, exited_ = false;
  int exitCode_ = -1;
  std::string bytes_, wire_;
  size_t mark_ = 0;
  std::unique_ptr<VtScreen> screen_;
};

// Runs a program in `dir` with the given bytes as standard input, the
// environment less the door's own settings plus `vars`, its output in files
// under `scratchDir`, no controlling terminal, and as `account` says.
RunResult RunInDirectory(const std::string& dir, const std::string& scratchDir, const std::string& exe,
                         const std::vector<std::string>& args, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& vars = {},
                         const ChildAccount& account = {});

// Environment of a child: ours without any setting of the door (nor the
// terminal type), then the given values.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& vars);

// Reads a whole file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

// The build directory the tests run the programs from (KORVEL_BIN_DIR), and
// the door in it.
std::string BinDir();
std::string KorvelBinary();

// Printable form of bytes for failure messages (ESC as \e, others as \xNN).
std::string Visible(std::string_view bytes);

}  // namespace korvel::testing
