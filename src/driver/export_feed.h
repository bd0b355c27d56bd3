// EXPORT /R: the news a user may read as an Atom feed, newest first, for
// feed readers and web pages to follow. The messages, the log lines and the
// exit codes are those of the other export forms.
#pragma once
#include <string>

namespace korvel {

struct ProgramState;

struct FeedRequest {
  std::string FileName;        // as given on the command line
  bool AddExtension = false;   // /X: ".XML" after it
  std::string BbsName;         // the feed's title as set (UTF-8 or CP437); "" for none
  std::string WebUrl;          // the BBS's web address; "" for none
  std::string StoreName;       // the news files' base name, part of every id
  std::string Generator, Version;
};

// Writes the feed; returns the exit code: 0, or 1 when no item is there (the
// file then holds a feed without entries). A file that cannot be created
// ends the run (10), and so does a damaged record (254) before any entry
// is written.
// The run's state gives the export user, the host values and the store.
int ExportFeed(const FeedRequest& request, ProgramState& prog);

// Ends an export whose file cannot be created: "Unable to open export
// file." on the console and in the log, exit code 10, and `why` (the
// failure in plain words) in the exit report.
[[noreturn]] void EndForUnusableExport(const std::string& why);

}  // namespace korvel
