/*
 * Runs the door, or any shell command, inside a detached tmux session and reads its screen as
 * text. Start builds one command line and hands it to a private tmux server; typing and capturing
 * are then separate tmux runs that name the same socket and session. Waiting is done by capturing
 * again about every 100 ms, so text that appears and vanishes between two captures can be missed.
 * Start has to succeed before keys or captures mean anything.
 */
#include "support/tmux_console.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>

namespace korvel::testing {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Inside single quotes the shell leaves everything alone except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a program and returns its standard output.
std::string RunCapture(const std::vector<std::string>& args, int* status) {
  int out[2];
  // On this way out *status is not written, which is why callers set it to -1 beforehand.
  if (pipe(out) != 0) return {};
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held the writing end, read would never report the end of the output.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(out[0]);
  int st = 0;
  // Waiting comes after reading: a child with more output than the pipe holds would otherwise
  // never finish.
  if (pid > 0) waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return text;
}

// A tmux server of its own for every console: one that was just stopped
// may still hold its socket.
std::string NewSocketName() {
  static int count = 0;
  return "korvel-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

}  // namespace

bool TmuxConsole::Available() {
  int status = -1;
  // When tmux cannot be run, the child exits with 127, so the status is not 0.
  RunCapture({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxConsole::TmuxConsole(TempBbs& bbs, std::vector<std::string> args)
    : bbs_(&bbs), args_(std::move(args)), socket_(NewSocketName()) {}

TmuxConsole::TmuxConsole(std::string shellCommand, int rows)
    : command_(std::move(shellCommand)), rows_(rows), socket_(NewSocketName()) {}

TmuxConsole::~TmuxConsole() {
  if (started_) Tmux({"kill-server"});
}

std::string TmuxConsole::Tmux(const std::vector<std::string>& args, int* status) {
  // The socket name keeps this server apart from any other tmux, and /dev/null as configuration
  // keeps the user's settings out.
  std::vector<std::string> all{"tmux", "-L", socket_, "-f", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  return RunCapture(all, status);
}

// The sleep after the exit message keeps the session alive; without it the screen would be gone
// before WaitExit could read the code. A status of 0 means that tmux made the session, not that
// the door ran well.
bool TmuxConsole::Start() {
  std::string cmd = command_;
  if (bbs_ != nullptr) {
    bbs_->Write();
    // The door runs with exactly the scratch BBS's environment and a terminal
    // type tmux understands.
    cmd = "cd " + ShellQuote(bbs_->ProgramDir()) + " && env -i TERM=screen";
    if (const char* path = std::getenv("PATH")) cmd += " PATH=" + ShellQuote(path);
    // Values are quoted, as they pass through /bin/sh again.
    for (const auto& [name, value] : bbs_->Environment("")) cmd += " " + name + "=" + ShellQuote(value);
    cmd += " " + ShellQuote(bbs_->Program());
    for (const auto& a : args_) cmd += " " + ShellQuote(a);
  }
  // The wrapper leaves the exit code on the screen.
  cmd += "; echo \"[korvel exit $?]\"; sleep 600";
  int status = -1;
  Tmux({"new-session", "-d", "-s", "door", "-x", "80", "-y", std::to_string(rows_), "/bin/sh", "-c", cmd}, &status);
  started_ = status == 0;
  return started_;
}

// With -l the text is typed letter by letter, so "Enter" is five characters here but a key press
// in Key.
void TmuxConsole::Type(const std::string& text) { Tmux({"send-keys", "-t", "door", "-l", text}); }

void TmuxConsole::Key(const std::string& tmuxKey) { Tmux({"send-keys", "-t", "door", tmuxKey}); }

void TmuxConsole::Keys(const std::vector<std::string>& tmuxKeys) {
  std::vector<std::string> args{"send-keys", "-t", "door"};
  args.insert(args.end(), tmuxKeys.begin(), tmuxKeys.end());
  Tmux(args);
}

std::string TmuxConsole::Capture() { return Tmux({"capture-pane", "-t", "door", "-p"}); }

bool TmuxConsole::WaitForScreen(const std::string& text, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // Captured rows are separated by line ends, so text that runs over the edge of a row is not
    // found.
    if (Capture().find(text) != std::string::npos) return true;
    if (NowMs() >= deadline) return false;
    pollfd none{-1, 0, 0};
    poll(&none, 1, 100);
  }
}

int TmuxConsole::WaitExit(int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  static const std::regex marker(R"(\[korvel exit (\d+)\])");
  for (;;) {
    std::string screen = Capture();
    std::smatch m;
    // The marker must still be on the visible screen; "[korvel exit 3]" gives 3, while -1 means
    // that none showed up in time.
    if (std::regex_search(screen, m, marker)) return std::stoi(m[1]);
    if (NowMs() >= deadline) return -1;
    pollfd none{-1, 0, 0};
    poll(&none, 1, 100);
  }
}

}  // namespace korvel::testing
