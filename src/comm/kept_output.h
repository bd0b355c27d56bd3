// Output kept as it went out, to be sent again the same way: a short text
// that goes out again and again from the same colour (the pause prompt at
// every page) then costs one copy to each side instead of its pieces and
// colour codes made afresh.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_screen.h"

namespace korvel {

class KeptOutput {
 public:
  // Keeps what SendText and SetAttr send from now on, under the name `what`
  // (the text and whatever else decides its bytes). Only output through
  // those two (and what builds on them without counting lines) may come in
  // between; a second keeping begun meanwhile leaves nothing kept.
  void Begin(std::string_view what);
  void End();
  // Sends the kept output again when it was kept under the same name and
  // the session stands as it stood when the keeping began: the same bytes
  // for the caller, the same text and colours on the console, the same
  // colour state after. False, with nothing sent, otherwise.
  bool SendAgain(std::string_view what);

  // Used by the output functions while keeping.
  void Caller(std::string_view bytes) { caller_.append(bytes); }
  void Console(std::string_view bytes, uint8_t attr);
  void ConsoleColour(uint8_t attr);
  void Spoil() { valid_ = false; }

 private:
  // What decides the output besides the text: the session's colours and
  // emulation and where output goes.
  struct Stance {
    uint8_t emulation, fg, bg, consoleAttr;
    bool blink, local, remote, localBell;
    bool operator==(const Stance&) const = default;
  };
  static Stance Now();

  std::string what_;
  bool valid_ = false;
  Stance before_{}, after_{};
  std::string caller_;
  std::string shown_;
  std::vector<platform::ColourRun> runs_;
  bool consoleColourSet_ = false;
  uint8_t consoleColour_ = 0;
};

}  // namespace korvel
