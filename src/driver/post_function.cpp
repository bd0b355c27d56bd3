// POST: a text file becomes a new item, settings from the command line.
#include "driver/post_function.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "driver/activity_log.h"
#include "driver/program_state.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "platform/screen/console.h"
#include "store/news_files.h"
#include "store/text_store.h"
#include "util/text.h"

namespace korvel {

namespace {

// Up to four characters of a numeric option, as a byte (non-numbers give 0).
uint8_t ByteOption(const ProgramState& p, std::string_view option) {
  if (!p.HasOption(option)) return 0;
  return static_cast<uint8_t>(TextToLong(p.OptionWord(option, 4)) & 0xFF);
}

// Why a file to post was not found, in plain words.
std::string WhyNotPostable(const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos)
    return platform::FailureText("post", name, std::string_view("a name with wildcards names no one file"));
  const std::string path = platform::HostPath(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return platform::FailureText("post", path, errno);
  return platform::FailureText("post", path, std::string_view(S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file"));
}

}  // namespace

void SetPostFields(const ProgramState& p, NewsIndexRecord& rec) {
  rec.ClearSealed();
  rec.SetAuthor(Cut(p.HostSysopName, 30));
  rec.SetReadAcs("s0");
  rec.SetTitle("Autoposted News");
  rec.SetReadOnce(true);
  rec.SetAbortable(false);
  rec.SetDeletionDays(0);
  rec.SetReadingPause(0);

  if (p.HasOption("/F\"")) rec.SetAuthor(Cut(p.OptionQuoted("/F\"", 30), 30));
  if (p.HasOption("/S:")) rec.SetReadAcs(ReplaceAll(Cut(p.OptionWord("/S:", 30), 30), "*", "|"));
  if (p.HasOption("/T\"")) rec.SetTitle(Cut(p.OptionQuoted("/T\"", 30), 30));
  if (p.HasOption("/E")) rec.SetReadOnce(false);
  if (p.HasOption("/A")) rec.SetAbortable(true);
  rec.SetDeletionDays(ByteOption(p, "/D:"));
  rec.SetReadingPause(ByteOption(p, "/P:"));

  rec.SetPostDate(DateMDY());
  rec.SetPostTime(TimeHM());
}

void PostNewsFile(const ProgramState& p) {
  NewsIndexRecord rec;
  SetPostFields(p, rec);

  std::string name = p.Param(2);
  std::string shownName = UpperText(name);
  // A wildcard name may match a file in the directory search, but no file
  // of that name can be opened: it is refused like a missing file instead of
  // ending in a runtime failure.
  if (name.find_first_of("*?") != std::string::npos || !FileExists(name)) {
    ConsoleLine("* Could not open file to post \"" + shownName + "\".");
    LogEvent("* Error posting news from text \"" + shownName + "\".");
    platform::Halt(2, WhyNotPostable(name));
  }

  StoreItemText(p.Store, rec, name, -1);

  LocalPipeLine("|03From .....: |14" + PadRight(rec.Author(), 34) + "|03Abortable : |11" +
                    (rec.Abortable() ? "Yes" : "No"),
                1);
  LocalPipeLine("|03Title ....: |11" + PadRight(rec.Title(), 34) + "|03Read Once : |11" +
                    (rec.ReadOnce() ? "Yes" : "No"),
                1);
  std::string deletion =
      rec.DeletionDays() == 0 ? std::string("Manual") : LongToText(rec.DeletionDays()) + " days";
  LocalPipeLine("|03Security .: |09" + PadRight(rec.ReadAcs(), 34) + "|03Deletion .: |12" + deletion, 1);

  platform::ConsoleSetAttr(3);
  platform::ConsoleWrite("Pause ....: ");
  platform::ConsoleSetAttr(11);
  platform::ConsoleWrite(rec.ReadingPause() == 0 ? std::string("None")
                                                 : LongToText(rec.ReadingPause()) + " seconds");
  platform::ConsoleWrite("\r\n");
  platform::ConsoleSetAttr(3);
  platform::ConsoleWrite("\n\r+ Posted news from file \"" + shownName + "\".\r\n");

  LogEvent("Posted news file from text \"" + shownName + "\".");
}

}  // namespace korvel
