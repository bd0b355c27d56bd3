#include "present/embedded_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "comm/colour.h"
#include "comm/input.h"
#include "comm/session.h"
#include "host/download.h"
#include "host/external_programs.h"
#include "host/host_files.h"
#include "present/item_display.h"
#include "present/page_pause.h"
#include "present/presentation.h"
#include "present/substitutions.h"
#include "store/news_record.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel {

void SplitCommandLine(std::string_view line, std::string& word, std::string& argument) {
  // The first character is dropped whatever it is; the test for an empty line matters because
  // substr(1) would throw on one.
  std::string_view rest = line.empty() ? line : line.substr(1);  // after ";"
  size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) {
    word = rest;
    argument.clear();
  } else {
    word = rest.substr(0, blank);
    // Only one blank is taken off, so ";DELAY  5" leaves " 5" as the argument; CommandNumber skips
    // such blanks, other handlers see them.
    argument = rest.substr(blank + 1);
  }
}

int32_t CommandNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is. The
    // sign is applied later, which makes -2147483648 read as 0 too.
    if (value > std::numeric_limits<int32_t>::max()) return 0;  // not a number we can hold
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void ApplyJustify(Presentation& view, std::string_view argument) {
  int32_t n = CommandNumber(argument);
  if (n < 0) return;
  int width = n % 256;
  view.JustifyWidth = static_cast<uint8_t>(width > 79 ? 79 : width);
}

namespace {

// Y is yes; N and Enter are no; every other key is ignored.
bool AskYesNo() { return GetKeyIn("YN\r") == 'Y'; }

// A command's argument as the command reads it (the caller's names in place
// where the display substitutes them), and as the SysOp wrote it: a batch
// command is made from his text alone, so that nothing of the caller's
// becomes code for the interpreter.
struct Argument {
  std::string text;
  std::string_view sysop;
  bool substituteNames = false;

  // A piece of the SysOp's text as the interpreter gets it.
  std::string ForInterpreter(const SessionCaller& caller, std::string_view piece) const {
    return substituteNames ? SubstituteNamesForInterpreter(caller, piece) : std::string(piece);
  }
  // Whether the SysOp asks for a hang-up: a caller's name saying HANGUP
  // does not.
  bool AsksHangUp() const { return sysop.find("HANGUP") != std::string_view::npos; }
};

// The command after the SysOp's "BATCH:" up to the next blank, when his
// argument has one.
void BatchFromArgument(const Presentation& view, const Argument& argument) {
  size_t at = argument.sysop.find("BATCH:");
  if (at == std::string_view::npos) return;
  std::string command = argument.ForInterpreter(view.Caller, argument.sysop.substr(at + 6));
  size_t blank = command.find(' ');
  if (blank != std::string::npos) command.resize(blank);
  RunBatchCommand(view, command, "BATCH function requested; \"");
}

void KeywordCommand(const Presentation& view, const Argument& command) {
  const std::string& argument = command.text;
  if (argument.empty()) return;
  std::string typed;
  for (;;) {
    SendPipeLine("|16\r\n|09Please enter news keyword: |11", 0);
    typed = InputLine(15, true);
    SendPipeLine("\r\n|12Are you sure? [No]: |11", 0);
    bool sure = AskYesNo();
    SendLine(sure ? "Yes" : "No", 1);
    if (sure) break;
  }
  std::string keyword = argument.substr(0, 15);
  size_t blank = keyword.find(' ');
  if (blank != std::string::npos) keyword.resize(blank);
  keyword = UpperText(keyword);
  SetAttr(14);
  if (typed == keyword) {
    view.Log("Correct news keyword.");
    SendLine("\r\nCorrect.", 1);
    return;
  }
  SendLine("\r\nIncorrect - noted in log files.", 1);
  view.Log("Incorrect news keyword \"" + typed + "\".");
  BatchFromArgument(view, command);
  if (command.AsksHangUp()) HangUpCaller(view, view.Prompts.KeywordFailText);
}

void FileCommand(const Presentation& view, const std::string& path) {
  if (path.empty() || !FileExists(path)) return;
  // The name without drive and directories. "/" separates as well on this
  // system, so it is taken off too.
  size_t cut = path.find_last_of(":\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  SendPipeLine("|16\r\n|14There is a file attached to this news item.", 2);
  SendPipeLine("|03Filename : |11" + name, 1);
  SendPipeLine("|03Date     : |10" + FileDateText(path), 1);
  SendPipeLine("|03Size     : |09" + GroupThousands(LongToText(FileSizeOf(path))) + " bytes", 2);
  SendPipeLine("|12Do you wish to receive this file? [No]: |11", 0);
  if (AskYesNo()) {
    SendLine("Yes", 1);
    Download(view.Programs, path);
  } else {
    SendLine("No", 1);
  }
}

void VerifyCommand(const Presentation& view, const NewsIndexRecord& item, const Argument& command) {
  if (!ItemIsNew(item, view.Caller)) return;
  const PromptTexts& p = view.Prompts;
  const std::string title = item.Title();
  for (;;) {
    SetAttr(7);
    SendLine("", 1);
    SendPipeLine("|11[Q]: |03" + p.VerifyPrompt + " [No]: |11", 0);
    PurgeInput();
    if (AskYesNo()) {
      SendLine("Yes", 1);
      view.Log("Agreed with content of news item \"" + title + "\".");
      return;
    }
    SendLine("No", 1);
    SendPipeLine("|11[?]: |03" + p.DisagreePrompt + " [No]: |11", 0);
    PurgeInput();
    if (!AskYesNo()) continue;
    SendLine("Yes", 2);
    view.Log("Disagreed with content of news item \"" + title + "\".");
    BatchFromArgument(view, command);
    if (command.AsksHangUp()) HangUpCaller(view, p.HangupText);
    return;
  }
}

}  // namespace

void RunCommandLine(Presentation& view, const NewsIndexRecord& item, std::string_view sysopLine,
                    bool substituteNames) {
  Argument command;
  command.substituteNames = substituteNames;
  // The SysOp's word names the command: a caller's name never picks one.
  std::string word;
  SplitCommandLine(sysopLine, word, command.text);
  command.sysop = sysopLine.substr(std::min(sysopLine.size(), 1 + word.size() + 1));  // after ";", word, blank
  if (substituteNames) {
    std::string substitutedWord;
    SplitCommandLine(SubstituteNames(view.Caller, std::string(sysopLine)), substitutedWord, command.text);
  }
  word = UpperText(word);
  const std::string& argument = command.text;
  uint8_t saved = CurrentAttr();
  PromptTexts& p = view.Prompts;
  if (word == "BATCH") {
    RunBatchCommand(view, command.ForInterpreter(view.Caller, command.sysop), "Batch file \"");
  } else if (word == "DISPLAY") {
    if (!argument.empty()) ShowDisplayFile(argument);
  } else if (word == "PAUSE") {
    HostPause(view.Host);
  } else if (word == "STRING1") {
    p.VerifyPrompt = Cut(argument, 120);
  } else if (word == "STRING2") {
    p.DisagreePrompt = Cut(argument, 120);
  } else if (word == "STRING3") {
    p.HangupText = Cut(argument, 120);
  } else if (word == "STRING4") {
    p.KeywordFailText = Cut(argument, 120);
  } else if (word == "JUSTIFY") {
    ApplyJustify(view, argument);
  } else if (word == "KEYWORD") {
    KeywordCommand(view, command);
  } else if (word == "FILE") {
    FileCommand(view, argument);
  } else if (word == "DELAY") {
    uint8_t counter = static_cast<uint8_t>(CommandNumber(argument));
    ReadingPause(counter);
  } else if (word == "VERIFY") {
    VerifyCommand(view, item, command);
  } else {
    return;  // unknown words do nothing at all
  }
  SetAttr(saved);
}

void RunBatchCommand(const Presentation& view, std::string_view command, std::string_view logPrefix) {
  std::string expanded = ExpandMacros(Cut(std::string(command) + " %R %P %B %T %G %N"), "");
  view.Log(std::string(logPrefix) + expanded + "\".");
  // Whether it ran or not, the display goes on.
  RunProgram(view.Programs, expanded, true);
}

void HangUpCaller(const Presentation& view, std::string_view farewell) {
  Sess().EndReason = SessionEnd::kHungUpByItem;
  SendPipeLine("|12" + std::string(farewell), 1);
  FlushOutput();
  SetDtr(false);
  WaitMillis(2000);
  view.Log("HANGUP function requested, dropped carrier.");
  if (view.Settings.MergeLog != nullptr) view.Settings.MergeLog();
  ExitDoor();
}

}  // namespace korvel
