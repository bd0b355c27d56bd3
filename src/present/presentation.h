// What the presentation of one run works with. The function that shows
// items owns it and hands it to every call: what it is told (the settings,
// the host's pause prompt and colours, the caller, how programs are run for
// him, the options of the function) and what carries on from one item to the next (the justify
// width, the reading tip, the prompt texts the items' commands set).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/session.h"
#include "host/external_programs.h"
#include "host/host_files.h"

namespace korvel {

// What the program that uses the presentation tells it: where the host
// keeps its display files, the base name of the news files, and where its
// events go; it reads nothing of the driver's own.
struct PresentSettings {
  std::string TextDir;                  // the host's display files (a DOS directory ending in a separator)
  std::string DataBaseName = "KORVEL";  // base name of the custom header files, the @0 code
  // One event of the activity log (the text after the time stamp); events
  // are dropped while none is set.
  void (*Log)(std::string_view message) = nullptr;
  // Brings a node's log into the main log before the door ends on its own
  // (HANGUP); nothing while none is set.
  void (*MergeLog)() = nullptr;
};

// The texts of the VERIFY and KEYWORD commands; an item's STRING1-4
// commands replace them for the rest of its text.
struct PromptTexts {
  std::string VerifyPrompt = "|03Have you read and agreed to this news item?";
  std::string DisagreePrompt = "|03Are you sure you choose |11NOT|03 to agree?";
  std::string HangupText = "|12We are sorry to say that this is not for you... goodbye!";
  std::string KeywordFailText = "|12Incorrect keyword.  Please read the news during your next logon... goodbye!";
};

struct Presentation {
  Presentation(const HostValues& host, const SessionCaller& caller) : Host(host), Caller(caller) {}

  const HostValues& Host;       // the pause prompt and the scheme's colours
  const SessionCaller& Caller;  // the names put into lines, and his last call (new or old)
  PresentSettings Settings;
  ExternalProgramSettings Programs;  // the items' batch commands and attached files
  bool ClearScreen = false;     // the configuration's: the screen is cleared before an item's header
  // Set by the function running: the statistics lines after an item's
  // header (READ /N, EXPORT /N, EDIT), and EXPORT's custom header file (/H).
  bool StatsMode = false;
  bool CustomHeaders = false;

  uint8_t JustifyWidth = 0;  // 0 = plain lines as they are; 1-79 = justified
  bool TipShown = false;
  PromptTexts Prompts;

  // An event of the presentation for the activity log.
  void Log(std::string_view message) const {
    if (Settings.Log != nullptr) Settings.Log(message);
  }
};

}  // namespace korvel
