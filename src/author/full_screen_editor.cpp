/*
 * Hands the editor's text to an outside full-screen program and takes the result back. A private
 * work directory under the current one receives the drop file, MSGINF and MSGTMP, the last holding
 * the text; its bytes and modification time are kept so that Changed can tell an edit once the
 * program returns. A changed MSGTMP replaces the lines in EditorState through Import, while a
 * failed run or an untouched file leaves them as they were. The directory is registered for
 * removal at exit as soon as it exists, because an I/O error on the way ends the run.
 */
#include "author/full_screen_editor.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "author/editor_lines.h"
#include "author/imported_text.h"
#include "author/saved_text.h"
#include "comm/colour.h"
#include "comm/program_drop_files.h"
#include "comm/session.h"
#include "host/external_programs.h"
#include "platform/os/dos_file.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "platform/os/private_files.h"
#include "present/item_display.h"
#include "present/presentation.h"
#include "util/text.h"

namespace korvel {

namespace {

// MSGTMP as it was handed over, to tell an edit from none.
struct Handed {
  std::string bytes;
  timespec modified{};
};

// A work file of the editor's; a failure is an I/O error of the run.
void WriteWorkFile(const std::string& path, std::string_view text) {
  const int fd = platform::CreatePrivateFile(path, true);
  if (fd < 0) platform::RunErrorAt(platform::DosErrorFromErrno(errno), platform::FailureText("create", path, errno));
  const bool written = platform::WriteAllBytes(fd, text);
  // Kept before close, which may set errno itself; a failed close counts as a failed write.
  const int err = errno;
  if (::close(fd) != 0 || !written)
    platform::RunErrorAt(platform::rte::kDiskWrite, platform::FailureText("write", path, written ? errno : err));
}

bool Changed(const std::string& path, const Handed& handed) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;  // removed: nothing to take
  std::string now;
  const bool present = platform::TryReadWholeFile(path, now) == 0;
  // Either difference is enough, so a save that leaves the same bytes still counts as an edit.
  return present && (now != handed.bytes || st.st_mtim.tv_sec != handed.modified.tv_sec ||
                     st.st_mtim.tv_nsec != handed.modified.tv_nsec);
}

// The changed text replaces the editor's; the last line of the table
// stays free, as for typing.
void Import(EditorState& e, const std::string& path, LogSink log) {
  e.Clear();
  platform::TextFileReader file;
  std::string failure;
  if (int error = OpenImportedText(file, path, "MSGTMP", log, failure); error != 0)
    platform::RunErrorAt(error, failure);
  std::string line;
  // Room is tested before reading, so a line without a place is left for the test below. With
  // MaxLines 200 the loop fills lines up to 199; if one more can be read after that, the text was
  // too long.
  while (e.Typable(e.CurrentLine) && file.ReadLine(line, kEditorLineMax)) {
    e.Line(e.CurrentLine) = line;
    ++e.CurrentLine;
  }
  if (file.ReadLine(line, kEditorLineMax))
    SendPipeLine("|15Exceeded limit of " + LongToText(e.MaxLines) + " lines.", 0);
  file.Close();
}

}  // namespace

void RunFullScreenEditor(EditorRun& run) {
  const EditorSettings& settings = run.Settings;
  const NewsIndexRecord& record = run.Item;
  EditorState& e = run.Text;

  char cwd[4096];
  const std::string base = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  const std::string dir = platform::MakePrivateDirectory(base, "KORVEL-FSE-");
  if (dir.empty())
    platform::RunErrorAt(platform::DosErrorFromErrno(errno),
                         platform::FailureText("make the editor's directory in", base, errno));
  platform::RemoveAtExit(dir);
  const std::string d = dir + "/";

  if (settings.FseDropFile == 1) WriteDoorSys(d);
  if (settings.FseDropFile == 2) WriteDorinfo(d);
  WriteWorkFile(d + "MSGINF", record.Author() + "\r\nNEWS\r\n" + record.Title() + "\r\n1\r\n" +
                                  run.View.Programs.ProgramName + " v" + run.View.Programs.Version + "\r\nNO\r\n");
  Handed handed;
  handed.bytes = EditorTextBytes(e);
  const std::string msgtmp = d + "MSGTMP";
  WriteWorkFile(msgtmp, handed.bytes);
  // Taken after the file is written and closed, so that this write is not mistaken for an edit.
  struct stat st{};
  if (::stat(msgtmp.c_str(), &st) == 0) handed.modified = st.st_mtim;

  const std::string command = ExpandMacros(settings.FseCommand, msgtmp);
  if (settings.Log != nullptr) settings.Log("(FSE) " + command);
  ProgramRun how;
  how.OnTerminal = true;
  how.WorkDir = dir;
  if (RunProgram(run.View.Programs, command, how) != 0) {
    SendText("Could not execute full screen editor.");
  } else if (!Changed(msgtmp, handed)) {
    SendLine("", 2);
    SendPipeLine("|12No changes detected, nothing has been changed.", 0);
  } else {
    SendLine("", 2);
    SendPipeLine("|12Changes were made to MSGTMP, importing...", 0);
    Import(e, msgtmp, settings.Log);
  }
  platform::RemoveTree(dir);
  platform::ForgetAtExit(dir);

  SetAttr(15);
  SendLine("\n\rContinue...", 1);
  SetAttr(3);
  for (int n = e.CurrentLine - 2; n < e.CurrentLine; ++n)
    if (n >= 1) ShowItemLine(run.View, run.Item, e.Line(n), true, false);
}

}  // namespace korvel
