// POST: a text file becomes a new item, settings from the command line.
#include "driver/post_function.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "author/imported_text.h"
#include "driver/activity_log.h"
#include "driver/program_state.h"
#include "platform/bytes/utf8_text.h"
#include "platform/os/dos_file.h"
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

// A value taken whole: it is cut to its field's length once it is the
// item's text, so that no character is cut in two.
constexpr size_t kWholeValue = 255;

// /B stores the file and the strings of the command line as they are. It
// must be a word of its own after the file name, so that no path (such as
// /srv/bbs/news.txt) reads as it.
bool KeepsBytes(const ProgramState& p) {
  for (size_t n = 3; n <= p.ParamCount(); ++n)
    if (UpperText(p.Param(n)) == "/B") return true;
  return false;
}

// Text from the command line or the file as the item keeps it.
platform::PcText ItemText(const ProgramState& p, std::string bytes) {
  if (!KeepsBytes(p)) return platform::ToPcText(bytes);
  platform::PcText text;
  text.bytes = std::move(bytes);
  return text;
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

  if (p.HasOption("/F\"")) rec.SetAuthor(Cut(ItemText(p, p.OptionQuoted("/F\"", kWholeValue)).bytes, 30));
  if (p.HasOption("/S:"))
    rec.SetReadAcs(ReplaceAll(Cut(ItemText(p, p.OptionWord("/S:", kWholeValue)).bytes, 30), "*", "|"));
  if (p.HasOption("/T\"")) rec.SetTitle(Cut(ItemText(p, p.OptionQuoted("/T\"", kWholeValue)).bytes, 30));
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

  platform::PcText text;
  if (KeepsBytes(p)) {
    StoreItemText(p.Store, rec, name, -1);
  } else {
    std::string bytes;
    std::string failure;
    if (const int error = platform::TryReadWholeFile(name, bytes, &failure); error != 0)
      platform::RunErrorAt(error, failure);
    text = ItemText(p, std::move(bytes));
    StoreItemBytes(p.Store, rec, text.bytes, -1);
  }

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
  if (text.converted) LogEvent(ConvertedFromUtf8(shownName, text.replaced));
}

}  // namespace korvel
