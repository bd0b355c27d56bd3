#include "comm/kept_output.h"

#include "comm/comm_internal.h"
#include "comm/session.h"
#include "platform/console.h"

namespace korvel {

namespace comm_detail {
KeptOutput* gKeeping = nullptr;
}

KeptOutput::Stance KeptOutput::Now() {
  const Session& s = Sess();
  platform::CallerChannel& channel = comm_detail::Channel();
  const bool remote = s.RemoteOutputOn && comm_detail::IsRemote() && channel.IsOpen();
  return Stance{s.Emulation, s.Colour.CurrentFg, s.Colour.CurrentBg, s.Colour.ConsoleAttr, s.Colour.BlinkOn, s.LocalOutputOn, remote, s.LocalBell};
}

void KeptOutput::Begin(std::string_view what) {
  // One keeping at a time: an outer one would miss what this one takes.
  if (comm_detail::gKeeping != nullptr) comm_detail::gKeeping->Spoil();
  what_.assign(what);
  caller_.clear();
  shown_.clear();
  runs_.clear();
  consoleColourSet_ = false;
  before_ = Now();
  valid_ = Sess().SessionOpen;
  comm_detail::gKeeping = this;
}

void KeptOutput::End() {
  if (comm_detail::gKeeping != this) {
    valid_ = false;
    return;
  }
  comm_detail::gKeeping = nullptr;
  after_ = Now();
  // A closed session sent nothing; a change of where output goes in between
  // would not come again the same way.
  const Session& s = Sess();
  if (!s.SessionOpen || s.LastError == 1 || after_.emulation != before_.emulation ||
      after_.local != before_.local || after_.remote != before_.remote || after_.localBell != before_.localBell)
    valid_ = false;
}

void KeptOutput::Console(std::string_view bytes, uint8_t attr) {
  if (!runs_.empty() && runs_.back().attr == attr)
    runs_.back().length += static_cast<uint32_t>(bytes.size());
  else
    runs_.push_back(platform::ColourRun{static_cast<uint32_t>(bytes.size()), attr});
  shown_.append(bytes);
  ConsoleColour(attr);
}

void KeptOutput::ConsoleColour(uint8_t attr) {
  consoleColourSet_ = true;
  consoleColour_ = attr;
}

bool KeptOutput::SendAgain(std::string_view what) {
  if (!valid_ || comm_detail::gKeeping != nullptr || what != what_ || !(Now() == before_)) return false;
  // What every output function does first: the status line, the error.
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return false;
  if (!shown_.empty()) platform::ConsoleWriteRuns(shown_, runs_.data(), runs_.size());
  if (!caller_.empty()) comm_detail::Channel().Send(caller_);
  s.Colour.CurrentFg = after_.fg;
  s.Colour.CurrentBg = after_.bg;
  s.Colour.BlinkOn = after_.blink;
  s.Colour.ConsoleAttr = after_.consoleAttr;
  if (consoleColourSet_) platform::ConsoleSetAttr(consoleColour_);
  s.LastError = 0;
  return true;
}

}  // namespace korvel
