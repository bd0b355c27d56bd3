// The door session: the one record of who the caller is and how he is
// connected, text output to console and caller, keys with time, idle and
// carrier supervision, the status line, and the end of the door.
//
// Settings from the environment: KORVEL_INACTIVITY (seconds, 0 = no limit)
// replaces the inactivity limit of 180 at InitDoorUnit (tests); the caller's
// line of port n is KORVEL_COM<n> (platform/os/line_setting.h). A remote
// session whose line cannot be opened reports LastError 2, is offline and
// leaves the console as it was, so that the reason (CallerLineError) can be
// told; its first key wait would end the door as a carrier loss. A line set
// to ",auto" is asked at open whether the caller's terminal speaks UTF-8,
// within the second the opening waits anyway; only an ANSI caller is asked.
// Keys from the caller: DEL (127) is Backspace, as on the console; the
// sequences of cursor, editing and function keys are keys (KeyStroke). Time left
// and idle time are charged from the monotonic clock by the supervision step
// every wait makes (comm/supervision.h); ClockSeconds is the wall-clock
// counter.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

using CharFilter = char (*)(char);
using VoidHook = void (*)();

// Who the caller is, and the clocks of his time left and idle time.
struct SessionCaller {
  std::string UserName, UserHandle, BbsName, SysopName = "SysOp", UserPassword, UserCity;
  std::string LastCallDate = "01/01/80", FirstCallDate = "01/01/80";
  std::string HomePhone = "000-000-0000", DataPhone = "000-000-0000";
  std::string LastCallTime = "00:00";
  int32_t UserNumber = 0, SecurityLevel = 0, Uploads = 0, Downloads = 0, TimesOn = 0;
  int32_t SecondsLeft = 0;
  bool TimerRunning = true;
  uint16_t InactivityLimit = 180;  // KORVEL_INACTIVITY overrides it (tests)
  int32_t IdleSeconds = 0;
  int64_t LastTick = 0;
  bool LastMinuteWarned = false, IdleWarned = false;
};

// The colour halves last sent to the caller, the console's colour, and the
// state of the console's interpreter of ANSI and AVATAR codes.
struct SessionColour {
  uint8_t CurrentFg = 0, CurrentBg = 0;
  uint8_t ConsoleAttr = 7;
  bool BlinkOn = false, AnsiBold = false;
  uint8_t SavedX = 1, SavedY = 1;
};

// Where the status line stands and its colours.
struct SessionStatusLine {
  uint8_t StatusRow = 25, ReservedLines = 1, DrawnStatusRow = 0;
  uint8_t StatusColour = 0x1B, KeysLabelColour = 0x19, TimeLeftColour = 0x1B,
          TimeOutColour = 0x1C, IdleColour = 0x1B, IdleWarnColour = 0x9A, NodeColour = 0x19,
          NameColour = 0x1E, HandleColour = 0x1F, SpeedColour = 0x19,
          MultitaskerColour = 0x19, EmulationColour = 0x19;
};

// The replaceable procedures.
struct SessionHooks {
  CharFilter LocalKeyFilter = nullptr, RemoteKeyFilter = nullptr;
  VoidHook CarrierLostHook = nullptr, ExitHook = nullptr, OpenHook = nullptr;
};

// Why the door ended a session by itself, for the activity log.
enum class SessionEnd : uint8_t { kNone, kCarrierLost, kInactivity, kTimeLimit, kHungUpByItem };

// The one session of the door, in the parts that change together.
struct Session {
  // The caller's line and whether he is on it.
  int32_t ComPort = 0, ComSpeed = 0, ConnectSpeed = 0;
  std::string FossilId;  // the line's own description, shown at open
  bool SessionOpen = false;
  bool Online = false;

  // His terminal and the page output is counted on. Under a host that
  // gives no page length the page follows the height of his window, as his
  // line learns it, from the next page on after a change (StartPage).
  uint8_t Emulation = 0;  // 0 TTY, 1 ANSI, 2 AVATAR
  uint8_t PageLength = 25;
  bool PageFollowsWindow = false;
  uint16_t LineCount = 1;
  bool LocalBell = true;  // bells sound on the console too

  // Which sides take keys and get output; how the next line of input is
  // taken (its echo, its preset text, the characters it accepts) and
  // whether a look for a key waits.
  bool LocalKeysOn = true, RemoteKeysOn = true, LocalOutputOn = true, RemoteOutputOn = true;
  char EchoChar = 0;
  std::string PresetInput;
  std::string AllowedChars;  // start value: the default set (input.h)
  bool KeyWait = true;

  // The node the door runs on, and the system around it.
  bool ShowNode = false;
  uint8_t NodeNumber = 1;
  bool NodeDorinfo = false;  // DORINFOn.DEF by node rather than DORINFO1.DEF
  uint8_t Multitasker = 0;
  bool ShareLoaded = true;

  // How the last operation went, and how the door ends.
  uint8_t ExitCode = 0, LastError = 0;
  SessionEnd EndReason = SessionEnd::kNone;

  SessionCaller Caller;
  SessionColour Colour;
  SessionStatusLine Status;
  SessionHooks Hooks;
};

Session& Sess();

// Opening and ending. InitDoorUnit starts the module (the session record at
// its defaults); OpenSession opens the caller's line and the session;
// CheckSession sets LastError 1 while no session is open. The door ends
// through ExitDoor, or when the supervision of keys finds the carrier lost,
// the caller idle too long or out of time (the reason kept in EndReason).
void InitDoorUnit();
void OpenSession(int32_t port, int32_t speed, int32_t connectSpeed, std::string_view name,
                 std::string_view handle, int32_t seconds, uint8_t emulation, uint8_t statusRow);
void CheckSession();
// Why the caller's line could not be opened: the setting and the system's
// reason ("KORVEL_COM1=/dev/ttyS9: No such file or directory").
std::string CallerLineError();
[[noreturn]] void ExitDoor();
// The same for a run that refuses to go on: `why`, in plain words, goes to
// the exit report (platform::Halt).
[[noreturn]] void ExitDoor(std::string_view why);
void CarrierLost();
// The caller's line was found without him (by a wait, or while a program
// ran for him): the session ends as carrier lost, through CarrierLostHook
// (CarrierLost unless replaced; a replaced one may return).
void CallerHungUp();
void InactivityTimeout();
void TimeLimitExceeded();

// A new page begins: the line count starts again at `lineCount`, and a
// page that follows the caller's window takes its height as it is now.
void StartPage(uint16_t lineCount = 0);

// Output to the console and the caller (SendRemote: the caller only).
void SendText(std::string_view text);
void SendLine(std::string_view text, int newlines);
void SendRemote(std::string_view text, int newlines);
void FlushOutput();
void WaitMillis(int64_t ms);  // waits while keeping output flushed

// A key as the running function gets it: a character, or one of the keys
// that have none (cursor, editing and function keys), by the PC's scan code.
// Terminals send those as sequences (ESC [ D, ESC O D, ESC [ 3 ~, with
// modifiers too), each read as one key; an ESC that nothing continues
// within 100 ms is the Esc key.
struct KeyStroke {
  char Char = 0;     // the character; 0 for a key without one
  uint8_t Scan = 0;  // that key's scan code; 0 for a character
};
// The scan codes of the keys line input acts on.
inline constexpr uint8_t kHomeScan = 71, kLeftScan = 75, kRightScan = 77, kEndScan = 79, kDeleteScan = 83;

// Keys, with the time, idle and carrier supervision of every wait. GetKey
// and PollKey give characters only: a key without one is taken and passed
// over (0 from PollKey). GetKeyStroke waits as GetKey does for any key; its
// Char and Scan are both 0 only when no key can come.
char GetKey();
KeyStroke GetKeyStroke();
char PollKey();
bool KeyReady();
bool RemoteKeyReady();
void PurgeInput();

// The caller's line.
void SetDtr(bool raise);
// Whether the caller is still there: a local session, or a remote one whose
// line has sent what was queued and has not hung up. Ends nothing.
bool CallerStillOnline();
// After a child program run for the caller had the line (RunWithCallerLine
// lends it): makes it the session's again, drops the keys typed meanwhile
// and starts the idle time afresh.
void TakeBackCallerLine();

// The caller's time and the clock.
void SetTimerRunning(bool running);
std::string FormatTimeLeft();
int64_t ClockSeconds();

// The status line and the console's cells outside the text window.
void DrawStatusLine();
void VideoWrite(int col, int row, std::string_view text, uint8_t attr);

}  // namespace korvel
