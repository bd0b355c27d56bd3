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
  ~TmuxConsole();  // stops the private tmux server
  TmuxConsole(const TmuxConsole&) = delete;
  TmuxConsole& operator=(const TmuxConsole&) = delete;

  bool Start();
  void Type(const std::string& text);      // literal keys
  void Key(const std::string& tmuxKey);    // a named key such as "Enter"
  std::string Capture();                   // the pane's 25 rows as text
  // Polls the pane (capture-pane has no way to wait) until the text shows.
  bool WaitForScreen(const std::string& text, int timeoutMs = kWaitMs);
  // Waits for the marker the wrapper prints when korvel ends; its exit code
  // or -1 on timeout.
  int WaitExit(int timeoutMs = kWaitMs);

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  TempBbs& bbs_;
  std::vector<std::string> args_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace korvel::testing
