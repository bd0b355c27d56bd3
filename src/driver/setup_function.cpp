// SETUP: the SysOp's editor of the configuration record.
#include <string>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "driver/activity_log.h"
#include "driver/functions.h"
#include "driver/program_state.h"
#include "platform/os/dos_file.h"
#include "platform/os/exit_chain.h"
#include "store/news_files.h"
#include "store/news_record.h"
#include "util/text.h"

namespace korvel {

namespace {

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

// The byte comes straight from the configuration file and may hold any value, so anything above 2
// gets a text of its own. The numbers must stay the ones AskDropFile offers.
std::string DropFileText(uint8_t value) {
  switch (value) {
    case 0: return "None";
    case 1: return "DOOR.SYS";
    case 2: return "DORINFO1.DEF";
    default: return "Invalid Value!";
  }
}

// Values 0 to 2 are the ones key K steps through; a larger one read from the file is shown as
// invalid.
std::string SwappingText(uint8_t value) {
  switch (value) {
    case 0: return "None";
    case 1: return "Disk";
    case 2: return "EMS";
    default: return "Invalid Value!";
  }
}

// The quotes make blanks at either end of a command visible. The label brings its own colour code,
// and the closing quote goes back to |03.
std::string Quoted(const char* label, const std::string& value) {
  return std::string(label) + "\"|11" + value + "|03\"";
}

void ShowMenu(const ProgramState& p, const NewsConfig& c) {
  SetAttr(7);
  ClearScreen();
  std::string title = "Setup Interface for " + p.ProgramName + " (for " + p.HostName + ")";
  SendPipeLine("\n\r|17|14" + PadRight(CenterText(title, 80), 79) + "|16", 2);
  SendPipeLine("|03A. Protocol Path    : |10" + c.ProtocolPath(), 1);
  SendPipeLine(Quoted("|03B. Zmodem Command   : ", c.ZmodemCommand()), 1);
  SendPipeLine(Quoted("|03C. Ymodem Command   : ", c.YmodemCommand()), 1);
  SendPipeLine(Quoted("|03D. Xmodem Command   : ", c.XmodemCommand()), 1);
  SendPipeLine("|03E. Other Protocol   : |14" + c.OtherProtocol1Name(), 1);
  SendPipeLine(Quoted("|03     Command        : ", c.OtherProtocol1Command()), 1);
  SendPipeLine("|03F. Other Protocol   : |14" + c.OtherProtocol2Name(), 1);
  SendPipeLine(Quoted("|03     Command        : ", c.OtherProtocol2Command()), 1);
  SendPipeLine(Quoted("|03G. FSE Command      : ", c.FseCommand()), 1);
  SendPipeLine("|03   FSE Dropfile     : |09", 0);
  SendPipeLine(DropFileText(c.FseDropFile()), 1);
  SendPipeLine(std::string("|03H. Clear Screen     : |12") + YesNo(c.ClearScreenFlag()), 1);
  SendPipeLine(std::string("|03I. Use CR Prompt    : |12") + YesNo(c.UseCrPrompt()), 1);
  SendPipeLine(std::string("|03J. Default Realname : |12") + YesNo(c.DefaultRealName()), 1);
  SendPipeLine("|03K. Memory Swapping  : |09", 0);
  SendPipeLine(SwappingText(c.MemorySwapping()), 1);
  SendPipeLine(std::string("|03L. New User fRead   : |12") + YesNo(c.NewUserRead()), 1);
  SendPipeLine(std::string("|03M. Update DL Count  : |12") + YesNo(c.UpdateDownloadCount()), 2);
  SendPipeLine("|09Enter selection (Q=Quit): |11", 0);
}

// Shown ahead of the fields that hold a command line, as a reminder of the codes that can be typed
// into them.
void ShowMacroTable() {
  SendPipeLine("|11%B  |03BPS Rate                      |11%N  |03Node Number", 1);
  SendPipeLine("|11%F  |03Filename (full path)          |11%P  |03Port Number", 1);
  SendPipeLine("|11%G  |03Graphics Type                 |11%R  |03User Record Number", 1);
  SendPipeLine("|11    |03                              |11%T  |03Timeleft (minutes)", 2);
}

// One text field: prompt, a 65-column input field, the current value as the
// preset; returns the answer cut to the field size.
std::string EditField(const char* prompt, const std::string& current, bool upper, const char* after = "|16") {
  SendPipeLine(prompt, 0);
  // The prompt has left the field's background colour on, so these blanks paint the field: 65
  // blanks, then 65 backspaces to bring the cursor back to its first column.
  SendText(std::string(NewsConfig::kTextMax, ' ') + std::string(NewsConfig::kTextMax, '\b'));
  // The value goes out as it is: a command line may hold a "|".
  SendText(current);
  // This has to be the same string as the one just sent, and in place before InputLine runs, or
  // the screen and the text being edited would differ.
  Sess().PresetInput = current;
  std::string answer = Cut(InputLine(static_cast<int>(NewsConfig::kTextMax), upper), NewsConfig::kTextMax);
  SendPipeLine(after, 2);
  return answer;
}

void AskDropFile(NewsConfig& c) {
  SendLine("0 - None", 1);
  SendLine("1 - DOOR.SYS", 1);
  SendLine("2 - DORINFO1.DEF", 2);
  // The blank paints a one-column field in the new background, and the backspace puts the cursor
  // on it.
  SendPipeLine("|09Dropfile required for FSE: |17|11 \b", 0);
  Session& s = Sess();
  // Only the three listed digits can be typed, which keeps a typed answer within the values
  // DropFileText knows.
  s.AllowedChars = "012";
  std::string answer = InputLine(1, false);
  c.SetFseDropFile(static_cast<uint8_t>(TextToLong(answer)));
  // The allowed characters belong to the session, not to this question: left at "012", they would
  // also limit the text fields edited afterwards.
  s.AllowedChars = kGeneralChars;
  SendPipeLine("|16", 2);
}

// A configuration whose fields cannot be read (store/config_check.h) is
// not shown field by field, for there is no telling what of it is right:
// the SysOp may start again from the defaults, saved at Q as any change;
// or leave it, and the run ends as any other function's would on it.
NewsConfig StartAgain(ProgramState& p, const std::string& fault) {
  SendPipeLine("|12* " + p.ProgramName + ".CFG is damaged: " + fault + ".", 2);
  SendPipeLine("|09Start again from the defaults? (|11Y|09/|11N|09): |11", 0);
  const char key = GetKeyIn("YN");
  if (key != 0) SendLine(std::string(1, key), 2);
  if (key != 'Y') {
    Sess().ExitCode = kExitConfigDamaged;
    ExitDoor(DamagedConfigReason(p.Store, fault));
  }
  LogEvent("Started the damaged configuration again from the defaults.");
  return DefaultConfig();
}

}  // namespace

void SetupFunction(ProgramState& p) {
  SetUpCaller(p);
  if (!p.Param(2).empty()) ShowTitle(p);

  // Held deny-write until the record is written back, so a second SETUP on
  // another node cannot save over this one.
  platform::DosFile file;
  int error = file.TryOpen(p.Store.ConfigFileName(), p.Store.ShareMode(platform::mode::kReadWriteDenyWrite));
  if (error == platform::rte::kAccessDenied) {
    // Another node's SETUP has it: say so instead of waiting unsupervised.
    LogEvent("Configuration file in use by another node.");
    SendPipeLine("|12* The configuration is being changed on another node; please try later.", 1);
    ExitDoor();
  }
  if (error != 0) file.FailOpen(error);
  NewsConfig& c = p.Config;
  const LoadedConfig loaded = ReadConfig(file);
  c = loaded.Record;
  // A value out of its range shows as "Invalid Value!" (or as Yes), to be
  // set right; a record whose fields cannot be read is started again.
  if (!loaded.FieldsReadable) c = StartAgain(p, loaded.Fault);

  for (;;) {
    ShowMenu(p, c);
    char key = GetKeyIn("ABCDEFGHIJKLMQ");
    // No key means the caller is gone: the door ends and nothing is saved.
    if (key == 0) ExitDoor();
    SendLine(std::string(1, key), 2);
    if (key == 'Q') break;
    if (CharIn(key, "BCDEFG")) ShowMacroTable();
    switch (key) {
      case 'A':
        // Upper-cased as a whole, so a kept preset value is too.
        c.SetProtocolPath(Cut(WithBackslash(UpperText(EditField("|09Path to Protocols:\r\n|17|11",
                                                                c.ProtocolPath(), true))),
                              NewsConfig::kTextMax));
        break;
      case 'B':
        c.SetZmodemCommand(EditField("|09Zmodem Protocol Command Line:\r\n|17|11", c.ZmodemCommand(), false));
        break;
      case 'C':
        c.SetYmodemCommand(EditField("|09Ymodem Protocol Command Line:\r\n|17|11", c.YmodemCommand(), false));
        break;
      case 'D':
        c.SetXmodemCommand(EditField("|09Xmodem Protocol Command Line:\r\n|17|11", c.XmodemCommand(), false));
        break;
      case 'E':
        c.SetOtherProtocol1Name(EditField("|09Other Protocol Name:\r\n|17|11", c.OtherProtocol1Name(), false));
        c.SetOtherProtocol1Command(
            EditField("|09Protocol Command Line:\r\n|17|11", c.OtherProtocol1Command(), false));
        break;
      case 'F':
        c.SetOtherProtocol2Name(EditField("|09Other Protocol Name:\r\n|17|11", c.OtherProtocol2Name(), false));
        c.SetOtherProtocol2Command(
            EditField("|09Protocol Command Line:\r\n|17|11", c.OtherProtocol2Command(), false));
        break;
      case 'G':
        c.SetFseCommand(EditField("|09Full Screen Editor Command Line:\r\n|17|11", c.FseCommand(), false, "|16|03"));
        AskDropFile(c);
        break;
      case 'H': c.SetClearScreenFlag(!c.ClearScreenFlag()); break;
      case 'I': c.SetUseCrPrompt(!c.UseCrPrompt()); break;
      case 'J': c.SetDefaultRealName(!c.DefaultRealName()); break;
      case 'K': {
        uint8_t m = c.MemorySwapping();
        c.SetMemorySwapping(m == 0 ? 1 : m == 1 ? 2 : 0);
        break;
      }
      case 'L': c.SetNewUserRead(!c.NewUserRead()); break;
      case 'M': c.SetUpdateDownloadCount(!c.UpdateDownloadCount()); break;
      default: break;
    }
  }

  c.ZeroUnusedTextBytes();
  file.Seek(0);
  file.Write(c.bytes.data(), NewsConfig::kSize);
  file.Truncate();  // a damaged file may have been longer than its record
  file.Close();
  ExitDoor();
}

}  // namespace korvel
