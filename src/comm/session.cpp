// The door session: start-up of the module, opening the session, text output,
// the status line and the end of the door.
#include "comm/session.h"

#include <cstdlib>
#include <malloc.h>

#include "comm/colour.h"
#include "comm/comm_internal.h"
#include "comm/input.h"
#include "platform/line/caller_channel.h"
#include "platform/os/clock.h"
#include "platform/os/exit_chain.h"
#include "platform/screen/console.h"
#include "platform/screen/text_screen.h"
#include "util/text.h"

namespace korvel {

namespace comm_detail {
char SameKey(char key) { return key; }
}  // namespace comm_detail

namespace {

// Fills ExitHook and OpenHook until the program sets its own.
void DoNothing() {}

// Every end of the program gives the host its line back as it handed it
// over, also one that does not pass ExitDoor (a runtime failure, a stop
// request, a fatal signal).
void GiveLineBackAtExit() { comm_detail::Channel().RestoreAsFound(); }

void ShowCredits() {
  comm_detail::ConsoleOut(
      "\r\nThis program uses software from Varnhold Systems...\r\n\r\n"
      "Driver: Varnhold Fossil Driver Unit v1.00\r\n"
      "Author: Dravik\r\n");
  // Refreshed before the sleep, so that the text is on the screen while the pause lasts.
  platform::ConsoleRefresh();
  platform::SleepMillis(2500);
  comm_detail::ConsoleOut("\r\n");
}

}  // namespace

namespace comm_detail {

DoorUnit gDoorUnit;

// The session's colour is set again before each write, because the colour code translation changes
// Colour.ConsoleAttr without telling the console. Bells pass through here; SendText takes them out
// beforehand where the console must stay silent.
void ConsoleOut(std::string_view bytes) {
  if (bytes.empty()) return;
  platform::ConsoleSetAttr(Unit().session.Colour.ConsoleAttr);
  platform::ConsoleWrite(bytes);
}

// Sets the session's copy and the console together: with the console alone changed, the next
// ConsoleOut would put the old colour back.
void SetConsoleAttr(unsigned char attr) {
  Unit().session.Colour.ConsoleAttr = attr;
  platform::ConsoleSetAttr(attr);
}

}  // namespace comm_detail

Session& Sess() { return comm_detail::Unit().session; }

void InitDoorUnit() {
  Session& s = Sess();
  s = Session{};
  comm_detail::SetConsoleAttr(7);
  // No DOS multitasker exists here.
  s.Multitasker = 0;
  s.ShareLoaded = true;
  if (platform::ConsoleRightShiftDown()) ShowCredits();
  s.Hooks.LocalKeyFilter = comm_detail::SameKey;
  s.Hooks.RemoteKeyFilter = comm_detail::SameKey;
  s.Hooks.CarrierLostHook = CarrierLost;
  s.Hooks.ExitHook = DoNothing;
  s.Hooks.OpenHook = DoNothing;
  s.AllowedChars = kDefaultAllowedChars;
  if (const char* limit = std::getenv("KORVEL_INACTIVITY"); limit != nullptr && *limit != '\0') {
    int32_t value = TextToLong(limit);
    if (value < 0) value = 0;
    if (value > 65535) value = 65535;
    s.Caller.InactivityLimit = static_cast<uint16_t>(value);
  }
}

namespace {

// The page length of a page that follows the caller's window: his window's
// height, while the line knows one.
void FollowWindow(Session& s) {
  platform::CallerChannel& channel = comm_detail::Channel();
  if (!s.PageFollowsWindow || !comm_detail::IsRemote() || !channel.IsOpen()) return;
  if (const int rows = channel.WindowRows(); rows > 0) s.PageLength = static_cast<uint8_t>(rows);
}

// Opens the session's line; false when it cannot be used.
bool OpenCallerLine(Session& s, platform::CallerChannel& channel) {
  channel.Close();
  // Registered once, however many sessions are opened, and before the line is opened, so that an
  // end of the program during the opening is covered too.
  if (!comm_detail::Unit().lineGuarded) {
    platform::PushExitProc(GiveLineBackAtExit);
    comm_detail::Unit().lineGuarded = true;
  }
  if (channel.Open(s.ComPort)) return true;
  // This 2 lasts only until the next CheckSession, which sets LastError to 0 because SessionOpen
  // stays true. Online stays false.
  s.LastError = 2;
  s.Online = false;
  return false;
}

}  // namespace

void OpenSession(int32_t port, int32_t speed, int32_t connectSpeed, std::string_view name,
                 std::string_view handle, int32_t seconds, uint8_t emulation, uint8_t statusRow) {
  Session& s = Sess();
  platform::CallerChannel& channel = comm_detail::Channel();
  if (s.Hooks.OpenHook != nullptr) s.Hooks.OpenHook();
  s.Status.StatusRow = statusRow;
  s.ComPort = port < 1 ? 1 : port;
  s.ComSpeed = speed;
  s.ConnectSpeed = connectSpeed;
  s.Online = true;
  s.SessionOpen = true;
  s.LastError = 0;
  comm_detail::Unit().keys.DropCallerKeys();  // nothing of an earlier line
  // The line first: a line that cannot be opened is told about on the
  // console as it is.
  const bool usable = s.ComSpeed == 0 || OpenCallerLine(s, channel);
  if (usable) platform::ConsoleEnterScreenMode(s.ComSpeed == 0);
  if (s.ComSpeed != 0 && usable) {
    DrawStatusLine();
    if (s.Status.StatusRow > 0)
      VideoWrite(1, s.Status.StatusRow, PadRight(" Initializing Fossil Communications Driver... ", 80),
                 s.Status.StatusColour);
    s.LocalBell = false;
    s.FossilId = Cut(channel.Identification(), 80);
    if (s.Status.StatusRow > 0)
      VideoWrite(1, s.Status.StatusRow, PadRight(" Driver: " + s.FossilId, 80), s.Status.StatusColour);
    // The second the opening waits is the time the caller's terminal has to
    // tell its character set.
    constexpr int kOpeningWaitMs = 1000;
    const int64_t start = platform::MonotonicMillis();
    // Start-up read the host's files into room it has freed again: a node's
    // door, which then waits for its caller most of the time, gives those
    // pages back to the system rather than keep them for the whole call.
    malloc_trim(0);
    if (channel.CharsetSetting() == platform::Charset::kAuto && emulation == 1) channel.DetectUtf8(kOpeningWaitMs);
    WaitMillis(kOpeningWaitMs - (platform::MonotonicMillis() - start));
    // And its window size: what came meanwhile is read, so that the first
    // page has the size a telnet client told as it answered the offers.
    channel.InputReady();
    FollowWindow(s);
  } else if (s.ComSpeed != 0) {
    s.LocalBell = false;
  }
  s.Caller.UserName = Cut(name, 35);
  s.Caller.UserHandle = Cut(handle, 35);
  s.Emulation = emulation;
  s.Caller.SecondsLeft = seconds > 60000 ? 59999 : seconds;
  comm_detail::Unit().supervision.RestartAccounting(s.Caller);
  s.Caller.IdleSeconds = 0;
  DrawStatusLine();
}

std::string CallerLineError() { return comm_detail::Channel().OpenError(); }

// Run first by the output and key functions, which then test LastError for 1, meaning that no
// session is open. It is also where a changed StatusRow takes effect. DrawStatusLine must not call
// SendText, which would lead back here before DrawnStatusRow is updated.
void CheckSession() {
  Session& s = Sess();
  if (!s.SessionOpen) {
    s.LastError = 1;
    return;
  }
  if (s.Status.StatusRow != s.Status.DrawnStatusRow) DrawStatusLine();
  s.LastError = 0;
}

void StartPage(uint16_t lineCount) {
  Session& s = Sess();
  s.LineCount = lineCount;
  FollowWindow(s);
}

void SendText(std::string_view text) {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1 || text.empty()) return;
  if (comm_detail::ToConsole(s)) {
    if (s.LocalBell || text.find('\a') == std::string_view::npos) {
      comm_detail::ConsoleOut(text);
    } else {
      // A remote session keeps the console silent: everything but the bells.
      std::string quiet;
      quiet.reserve(text.size());
      for (char c : text)
        if (c != '\a') quiet.push_back(c);
      comm_detail::ConsoleOut(quiet);
    }
  }
  if (comm_detail::ToCaller(s)) comm_detail::Channel().Send(text);
}

void SendLine(std::string_view text, int newlines) {
  Session& s = Sess();
  // Only the `newlines` argument is counted, not line ends inside the text: "\r\n* Keyboard
  // inactivity timeout!" with 1 adds one. The count wraps at 65536.
  if (newlines > 0) s.LineCount = static_cast<uint16_t>(s.LineCount + newlines);
  if (newlines <= 0) {
    SendText(text);
    return;
  }
  // One piece for the console and the caller alike.
  std::string& all = comm_detail::Unit().line;
  all.assign(text);
  for (int i = 0; i < newlines; ++i) all += "\r\n";
  SendText(all);
}

// Hides the text from the console by switching LocalOutputOn off for the one call, then puts back
// the value it had. LineCount still advances as for any other line.
void SendRemote(std::string_view text, int newlines) {
  Session& s = Sess();
  const bool local = s.LocalOutputOn;
  s.LocalOutputOn = false;
  SendLine(text, newlines);
  s.LocalOutputOn = local;
}

void PurgeInput() {
  CheckSession();
  if (Sess().LastError == 1) return;
  comm_detail::Unit().keys.DropConsoleKeys();
  comm_detail::Unit().keys.DropCallerKeys();
  platform::CallerChannel& channel = comm_detail::Channel();
  if (comm_detail::IsRemote() && channel.IsOpen()) channel.PurgeInput();
}

void FlushOutput() {
  CheckSession();
  if (Sess().LastError == 1) return;
  platform::ConsoleRefresh();
  platform::CallerChannel& channel = comm_detail::Channel();
  if (comm_detail::IsRemote() && channel.IsOpen()) channel.Drain();
}

void SetDtr(bool raise) {
  platform::CallerChannel& channel = comm_detail::Channel();
  if (comm_detail::IsRemote() && channel.IsOpen()) channel.SetDtr(raise);
}

// A local session counts as online as long as it is open, whatever Online says. For a remote one
// the queued output is drained before the carrier is looked at, so that a hang-up during the
// sending is noticed.
bool CallerStillOnline() {
  Session& s = Sess();
  if (!s.SessionOpen || !comm_detail::IsRemote()) return s.SessionOpen;
  platform::CallerChannel& channel = comm_detail::Channel();
  if (!s.Online || !channel.IsOpen()) return false;
  channel.Drain();
  return channel.Carrier();
}

void TakeBackCallerLine() {
  platform::CallerChannel& channel = comm_detail::Channel();
  if (comm_detail::IsRemote() && channel.IsOpen()) channel.TakeBack();
  comm_detail::Unit().keys.DropConsoleKeys();
  comm_detail::Unit().keys.DropCallerKeys();
  Sess().Caller.IdleSeconds = 0;
}

// Shows and sends what is pending before sleeping, so that nothing sits in a queue during the
// pause. Zero or less does only that. Keys are not looked at; a running timer is charged for the
// sleep at the next full look for a key.
void WaitMillis(int64_t ms) {
  platform::ConsoleRefresh();
  platform::CallerChannel& channel = comm_detail::Channel();
  if (channel.IsOpen()) channel.Flush();
  if (ms > 0) platform::SleepMillis(ms);
}

std::string FormatTimeLeft() {
  // Widened to 64 bits so that the lowest 32-bit value can be negated. The sign is taken off first
  // because the remainders of a negative number would be negative: -75 is split as 75, into 0
  // hours, 1 minute and 15 seconds.
  int64_t left = Sess().Caller.SecondsLeft;
  std::string sign;
  if (left < 0) {
    sign = "-";
    left = -left;
  }
  const auto h = static_cast<int32_t>(left / 3600);
  const auto m = static_cast<int32_t>(left % 3600 / 60);
  const auto sec = static_cast<int32_t>(left % 60);
  return sign + TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(sec);
}

void VideoWrite(int col, int row, std::string_view text, uint8_t attr) {
  // The count tells the clocks in KeyInput that other text was written, so that they are written
  // again. They write to the screen directly, since counting their own writes would make them
  // repaint at every full look.
  ++comm_detail::Unit().videoWrites;
  platform::Screen().VideoWrite(col, row, text, attr);
}

// Sets the text window beside the status row, wipes the row drawn before if it moved, and paints
// the fields. The cursor is put back at the end, so that output goes on where it was.
void DrawStatusLine() {
  Session& s = Sess();
  platform::TextScreen& screen = platform::Screen();
  int x = screen.WhereX();
  int y = screen.WhereY();
  int top = 1, bottom = 25;
  const int row = s.Status.StatusRow;
  if (row == 0) {
    top = 1;
  } else if (row <= 10) {
    top = row + 2;
  } else if (row <= 25) {
    bottom = row - s.Status.ReservedLines - 1;
    if (bottom < 1) bottom = 1;
    // With status row 25 and one reserved line the window ends at row 23: a cursor on row 25 gets
    // two line feeds and goes back to row 23. The feeds go out before SetWindow, while the old
    // window still holds the cursor's line.
    if (y > bottom) {
      // Scroll the text up so the line under the cursor stays visible above
      // the status line.
      const int feeds = s.Status.ReservedLines + 1;
      comm_detail::ConsoleOut(std::string(static_cast<size_t>(feeds), '\n'));
      y -= feeds;
      if (y < 1) y = 1;
    }
  }
  screen.SetWindow(1, top, 80, bottom);
  screen.GotoXY(x, y);
  if (s.Status.DrawnStatusRow != s.Status.StatusRow) {
    if (s.Status.DrawnStatusRow >= 1 && s.Status.DrawnStatusRow <= 25)
      VideoWrite(1, s.Status.DrawnStatusRow, std::string(80, ' '), 7);
    // Makes the rows equal, so that CheckSession does not draw the line again at each call.
    s.Status.DrawnStatusRow = s.Status.StatusRow;
  }
  if (row > 0) {
    VideoWrite(1, row, std::string(80, ' '), s.Status.StatusColour);
    int col = 2;
    // The handle is shown only when it differs from the name in more than case. "Bob" with its two
    // blanks takes columns 2 to 6, and the name starts at 7.
    if (UpperText(s.Caller.UserHandle) != UpperText(s.Caller.UserName)) {
      const std::string handle = Cut(s.Caller.UserHandle, 21) + "  ";
      VideoWrite(col, row, handle, s.Status.HandleColour);
      col += static_cast<int>(handle.size());
    }
    VideoWrite(col, row, Cut(s.Caller.UserName, 21), s.Status.NameColour);
    if (s.ShowNode) {
      const std::string node = "Node" + LongToText(s.NodeNumber);
      // Set to end at column 42: "Node1" starts at 38. The speed below likewise ends at column 53.
      VideoWrite(43 - static_cast<int>(node.size()), row, node, s.Status.NodeColour);
    }
    static const char* const kMultitaskers[] = {"    ", "  DV", "OS/2", " Win"};
    if (s.Multitasker < 4) VideoWrite(44, row, kMultitaskers[s.Multitasker], s.Status.MultitaskerColour);
    if (s.ComSpeed == 0) {
      VideoWrite(49, row, "Local", s.Status.SpeedColour);
    } else {
      const std::string speed = LongToText(s.ComSpeed);
      VideoWrite(54 - static_cast<int>(speed.size()), row, speed, s.Status.SpeedColour);
    }
    static const char* const kEmulations[] = {"Mono", "Ansi", "Avt0"};
    if (s.Emulation < 3) VideoWrite(55, row, kEmulations[s.Emulation], s.Status.EmulationColour);
    // The labels leave columns 65 and 74 for the idle and time-left clocks that KeyInput writes.
    // Both were blanked with the row and come back at the next full look, because the VideoWrite
    // count has moved on.
    VideoWrite(61, row, "KP:      TL: ", s.Status.KeysLabelColour);
  }
  screen.GotoXY(x, y);
}

void CarrierLost() {
  Session& s = Sess();
  // With Online off, ExitDoor does not drain output or wait for a caller who has gone.
  s.Online = false;
  s.EndReason = SessionEnd::kCarrierLost;
  // Bright red on the background in use: 0x17 becomes 0x1C. The message goes through ConsoleOut,
  // as there is no line left to send it on.
  comm_detail::SetConsoleAttr(static_cast<uint8_t>((s.Colour.ConsoleAttr & 0x70) | 12));
  comm_detail::ConsoleOut("\r\n* Lost Carrier!\r\n");
  ExitDoor();
}

void InactivityTimeout() {
  // Set before ExitDoor, so that ExitHook can already read why the session ends.
  Sess().EndReason = SessionEnd::kInactivity;
  SetAttr(12);
  SendLine("\r\n* Keyboard inactivity timeout!", 1);
  ExitDoor();
}

void TimeLimitExceeded() {
  Sess().EndReason = SessionEnd::kTimeLimit;
  SetAttr(12);
  SendLine(FormatTimeLeft(), 1);
  SendLine("\r\n* Daily time limit has been exceeded!", 1);
  ExitDoor();
}

void ExitDoor() { ExitDoor({}); }

void ExitDoor(std::string_view why) {
  Session& s = Sess();
  platform::CallerChannel& channel = comm_detail::Channel();
  if (comm_detail::IsRemote() && s.Online && channel.IsOpen()) {
    channel.Drain();
    WaitMillis(500);
  }
  channel.Close();
  if (s.Status.StatusRow > 0) VideoWrite(1, s.Status.StatusRow, std::string(80, ' '), 7);
  comm_detail::SetConsoleAttr(7);
  if (s.Hooks.ExitHook != nullptr) s.Hooks.ExitHook();
  platform::ConsoleRefresh();
  platform::ConsoleRestore();
  platform::Halt(s.ExitCode, why);
}

}  // namespace korvel
