// Programs run for the caller: found through the DOS path mapping and the
// PATH, started without a shell (posix_spawn), given the caller's line as
// their standard input and output, and waited for while the line is
// watched. A caller who hangs up ends the program: SIGHUP (to its group when
// it has a session of its own), SIGKILL when it is still there 3 s later.
//
// The child starts with every signal at its default action and none
// blocked (the door ignores SIGPIPE and SIGXFSZ), with no descriptor of the
// door's beyond 0, 1 and 2. A child for a remote caller runs in a session of
// its own; a child at the SysOp's terminal stays in the door's process
// group, and the door ignores SIGINT and SIGQUIT while it runs, as a shell
// does for a program in the foreground.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform {

// The DOS error codes of a program call.
namespace doserr {
inline constexpr int kFileNotFound = 2;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kBadFormat = 11;
}  // namespace doserr

// The words of a command line, split at blanks: no quoting, no expansion.
std::vector<std::string> SplitAtBlanks(std::string_view line);

// Finds a program: a name with a drive or a directory through the DOS path
// mapping; a bare name in the current directory, then in the PATH's
// directories. 0 and its Linux path, or a DOS error (2 not found, 5 found
// but not a program the door may run).
int FindProgram(std::string_view name, std::string& hostPath);

// How the child meets the caller's line.
enum class ChildLine : uint8_t {
  kInherited,  // the door's standard input and output (the SysOp's terminal)
  kDirect,     // the line's descriptor itself as standard input and output
  kRelayed,    // a socket pair whose other end the door relays to the line
  kTerminal,   // a pty, the child's controlling terminal, relayed likewise
};

struct ChildRequest {
  std::vector<std::string> argv;  // argv[0]: the Linux path of the program
  std::string workDir;            // the child's current directory (empty: the door's)
  ChildLine line = ChildLine::kInherited;
  int lineFd = -1;                // the caller's line, for all but kInherited
  bool telnet = false;            // the relay doubles IAC out and strips negotiation in
  bool lineHasDcd = false;        // the line reports carrier detect: watched as well
  // kTerminal: the terminal type and window the caller's emulation asks for.
  std::string term = "ansi";
  int rows = 25, cols = 80;
};

struct ChildOutcome {
  int dosError = 0;     // 0: the program ran (its exit code is not looked at)
  bool hungUp = false;  // the caller's line went down while it ran
};

ChildOutcome RunChild(const ChildRequest& request);

}  // namespace korvel::platform
