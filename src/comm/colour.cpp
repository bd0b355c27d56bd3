// Colours in the three emulations, pipe codes, clear screen and cursor moves,
// and lines that already carry ANSI or AVATAR codes.
#include "comm/colour.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "comm/colour_codes.h"
#include "comm/comm_internal.h"
#include "comm/pipe_text.h"
#include "comm/session.h"
#include "platform/screen/console.h"
#include "platform/screen/console_codes.h"
#include "platform/screen/text_screen.h"

namespace korvel {

namespace {

constexpr std::string_view kBlanks = "                                                                ";

void ConsoleLineEnds(int newlines) {
  if (newlines <= 0 || !comm_detail::ToConsole(Sess())) return;
  std::string ends;
  for (int i = 0; i < newlines; ++i) ends += "\r\n";
  comm_detail::ConsoleOut(ends);
}

}  // namespace

uint8_t CurrentAttr() { return Sess().Colour.ConsoleAttr; }

void SendPipeLine(std::string_view text, int newlines) { SendIndentedPipeLine(0, text, newlines); }

void SendIndentedPipeLine(int blanks, std::string_view text, int newlines) {
  CheckSession();
  Session& s = Sess();
  if (newlines > 0) s.LineCount = static_cast<uint16_t>(s.LineCount + newlines);
  if (s.LastError == 1) return;
  comm_detail::DoorUnit& unit = comm_detail::Unit();
  platform::CallerChannel& channel = unit.channel;
  const size_t lead = blanks > 0 ? static_cast<size_t>(blanks) : 0;
  const size_t ends = newlines > 0 ? 2 * static_cast<size_t>(newlines) : 0;
  // Both sides of the whole line are written in place: the caller's bytes
  // at the end of the line's queue (or, when they need escaping, gathered
  // and queued at once), the console's text with its colours handed over in
  // one piece. A remote session keeps the console silent but for the bells,
  // unless the SysOp wants them.
  comm_detail::CallerSink callerSink;
  comm_detail::CallerSink* caller = nullptr;
  platform::ByteBuffer* queue = nullptr;
  if (comm_detail::ToCaller(s)) {
    queue = channel.QueueInPlace();
    if (queue == nullptr) unit.callerBytes.clear();
    callerSink.Begin(queue != nullptr ? *queue : unit.callerBytes, comm_detail::CallerRoom(text.size(), lead + ends));
    caller = &callerSink;
  }
  const bool bells = std::memchr(text.data(), '\a', text.size()) != nullptr;
  comm_detail::ConsoleSink consoleSink;
  comm_detail::ConsoleSink* console = nullptr;
  if (comm_detail::ToConsole(s)) {
    unit.consoleText.clear();
    unit.consoleRuns.clear();
    consoleSink.Begin(unit.consoleText, unit.consoleRuns, text.size() + lead + ends, bells && !s.LocalBell);
    console = &consoleSink;
  }
  // Blanks carry no code: both sides get them as they are, the console in
  // its colour now.
  for (size_t left = lead; left > 0;) {
    const std::string_view part = kBlanks.substr(0, left < kBlanks.size() ? left : kBlanks.size());
    if (caller != nullptr) caller->Text(part);
    if (console != nullptr) console->Text(part, s.Colour.ConsoleAttr);
    left -= part.size();
  }
  const bool coloured = comm_detail::TranslatePipeText(text, s.Emulation, s.Colour, caller, console);
  for (size_t i = 0; i < ends; i += 2) {
    if (caller != nullptr) caller->Text("\r\n");
    if (console != nullptr) console->Text("\r\n", s.Colour.ConsoleAttr);
  }
  if (console != nullptr) {
    console->End();
    platform::ConsoleWriteRuns(unit.consoleText.view(), unit.consoleRuns.data(), unit.consoleRuns.size(),
                               bells && s.LocalBell);
  }
  if (coloured) platform::ConsoleSetAttr(s.Colour.ConsoleAttr);
  if (caller != nullptr) {
    caller->End();
    if (queue != nullptr)
      channel.QueueFilled();
    else
      channel.Send(unit.callerBytes.view());
  }
  s.LastError = 0;
}

void SetAttr(uint8_t attr) {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return;
  const comm_detail::ColourEncoder encoder = comm_detail::EncoderFor(s.Emulation);
  if (encoder == nullptr) {
    // TTY has no colours; the console's colour stays as well.
    if (s.Emulation == 0) s.LastError = 10;
    return;
  }
  char code[comm_detail::kCodeRoom];
  const size_t len = encoder(s.Colour, attr, code);
  comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
  // The code goes to the caller only, as SendRemote would send it.
  if (comm_detail::ToCaller(s)) comm_detail::Channel().Send(std::string_view(code, len));
}

void SetForeground(uint8_t colour) {
  SetAttr(static_cast<uint8_t>((Sess().Colour.CurrentBg * 16 + colour) % 256));
}

void SetBackground(uint8_t colour) {
  SetAttr(static_cast<uint8_t>((colour * 16 + Sess().Colour.CurrentFg) % 256));
}

void ClearScreen() {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return;
  if (comm_detail::ToConsole(s)) {
    comm_detail::SetConsoleAttr(s.Colour.ConsoleAttr);
    platform::Screen().ClearWindow();
  }
  if (s.Emulation == 1)
    SendRemote("\x1B[2J", 0);
  else
    SendRemote("\f", 0);
  StartPage(1);
}

void MoveCursor(uint8_t count, char direction) {
  platform::TextScreen& screen = platform::Screen();
  int x = screen.WhereX();
  int y = screen.WhereY();
  Sess().LastError = 0;
  switch (direction) {
    case 'U': case 'u': y -= count; break;
    case 'D': case 'd': y += count; break;
    case 'L': case 'l': x -= count; break;
    case 'R': case 'r': x += count; break;
    default: Sess().LastError = 11; break;
  }
  platform::ConsoleGotoClamped(x, y);
}

namespace {

// A line that already carries the codes of one emulation: the console
// interprets them, the caller gets the line as it stands.
void ShowCodedLine(std::string_view text, int newlines, uint8_t emulation,
                   void (*interpret)(std::string_view, platform::CodeState&, platform::CodeScreen&)) {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return;
  if (s.Emulation != emulation) {
    s.LastError = 10;
    return;
  }
  // Interpreted also when nobody sees the console (which then keeps no
  // text): the colour it leaves is the one later colour codes start from.
  if (s.LocalOutputOn) {
    SessionColour& c = s.Colour;
    platform::CodeState state{c.ConsoleAttr, c.BlinkOn, c.AnsiBold, c.SavedX, c.SavedY};
    interpret(text, state, platform::ConsoleScreen());
    c.ConsoleAttr = state.attr;
    c.BlinkOn = state.blink;
    c.AnsiBold = state.bold;
    c.SavedX = state.savedX;
    c.SavedY = state.savedY;
  }
  SendRemote(text, newlines);
  ConsoleLineEnds(newlines);
}

}  // namespace

void ShowAnsiLine(std::string_view text, int newlines) {
  ShowCodedLine(text, newlines, 1, platform::InterpretAnsi);
}

void ShowAvatarLine(std::string_view text, int newlines) {
  ShowCodedLine(text, newlines, 2, platform::InterpretAvatar);
}

}  // namespace korvel
