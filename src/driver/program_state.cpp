// The driver's state of a run and the option lookups on OptionText.
#include "driver/program_state.h"

#include <cstdlib>

#include "comm/session.h"
#include "driver/activity_log.h"
#include "host/host_files.h"
#include "platform/os/program_path.h"
#include "util/text.h"

namespace korvel {

void TakeProgramDir(ProgramState& p) {
  // A Linux path is not cut to the DOS length: a cut one names another
  // directory.
  if (const char* dir = std::getenv("KORVEL_DIR"); dir != nullptr && *dir != '\0') {
    p.ProgramDir = dir;
    if (p.ProgramDir.back() != '/' && p.ProgramDir.back() != '\\') p.ProgramDir += '/';
    return;
  }
  p.ProgramDir = p.params.empty() ? std::string() : platform::StartedFromDirectory(p.params[0]);
}

void TakeHostConfig(ProgramState& p) {
  p.LogDir = Cut(p.Host.Config.LogDir(), 100);
  p.HostSysopName = Cut(p.Host.Config.SysopName(), 30);
  p.TextDir = Cut(p.Host.Config.TextDir(), 100);
  p.DataBaseName = "KORVEL";
  p.SysopSecurity = 250;
}

Presentation NewPresentation(const ProgramState& p) {
  Presentation view(p.Host, Sess().Caller);
  view.Settings.TextDir = p.TextDir;
  view.Settings.DataBaseName = p.DataBaseName;
  view.Settings.Log = &LogEvent;
  view.Settings.MergeLog = &MergeNodeLog;
  view.Programs = p.Programs;
  view.ClearScreen = p.Config.ClearScreenFlag();
  return view;
}

namespace {

// Position just behind the option in OptionText, or npos. The search runs on
// an upper-cased copy so options are case-insensitive; the caller reads the
// value from the text as typed.
size_t ValueStart(const std::string& text, std::string_view option) {
  if (option.empty()) return std::string::npos;
  size_t at = UpperText(text).find(UpperText(option));
  if (at == std::string::npos) return at;
  return at + option.size();
}

}  // namespace

bool ProgramState::HasOption(std::string_view option) const {
  return ValueStart(OptionText, option) != std::string::npos;
}

std::string ProgramState::OptionWord(std::string_view option, size_t maxLen) const {
  size_t from = ValueStart(OptionText, option);
  if (from == std::string::npos) return std::string();
  std::string value = OptionText.substr(from, maxLen);
  size_t blank = value.find(' ');
  if (blank != std::string::npos) value.resize(blank);
  return value;
}

std::string ProgramState::OptionQuoted(std::string_view option, size_t maxLen) const {
  size_t from = ValueStart(OptionText, option);
  if (from == std::string::npos) return std::string();
  std::string value = OptionText.substr(from);
  size_t quote = value.find('"');
  if (quote != std::string::npos) value.resize(quote);
  return Cut(value, maxLen);
}

}  // namespace korvel
