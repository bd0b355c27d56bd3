// The door at the SysOp's console: korvel run inside a detached 80x25 tmux
// session on a private tmux socket, keys typed with send-keys, the screen
// read with capture-pane.
#pragma once
#include <string>
#include <vector>

#include "support/door_process.h"

namespace korvel::testing {

class TmuxConsole {
 public:
  static bool Available();  // tmux can be run

  TmuxConsole(TempBbs& bbs, std::vector<std::string> args);
  // Any command line (a telnet client, say) instead of korvel, on a pane
  // of 80 columns and the given rows.
  explicit TmuxConsole(std::string shellCommand, int rows = 25);
  ~TmuxConsole();  // stops the private tmux server
  TmuxConsole(const TmuxConsole&) = delete;
  TmuxConsole& operator=(const TmuxConsole&) = delete;

  bool Start();
  void Type(const std::string& text);      // literal keys
  void Key(const std::string& tmuxKey);    // a named key such as "Enter"
  // Several named keys written to the terminal at once, as a fast typist
  // or a key held down gets them there.
  void Keys(const std::vector<std::string>& tmuxKeys);
  std::string Capture();                   // the pane's 25 rows as text
  // Polls the pane (capture-pane has no way to wait) until the text shows.
  bool WaitForScreen(const std::string& text, int timeoutMs = kWaitMs);
  // Waits for the marker the wrapper prints when korvel ends; its exit code
  // or -1 on timeout.
  int WaitExit(int timeoutMs = kWaitMs);

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  TempBbs* bbs_ = nullptr;
  std::vector<std::string> args_;
  std::string command_;
  int rows_ = 25;
  std::string socket_;
  bool started_ = false;
};

}  // namespace korvel::testing
