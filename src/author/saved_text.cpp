// Saving the editor's text through a temporary file of its own.
#include "author/saved_text.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "author/editor_lines.h"
#include "platform/dos_path.h"
#include "platform/exit_chain.h"
#include "store/news_files.h"
#include "store/text_store.h"
#include "util/text.h"

namespace korvel {

namespace {

// The temporary file while a save runs, for the exit chain to remove.
std::string gSaveFile;

void RemoveSaveFile() {
  if (!gSaveFile.empty()) ::unlink(gSaveFile.c_str());
  gSaveFile.clear();
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      platform::RunErrorAt(platform::rte::kDiskWrite);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) platform::RunErrorAt(platform::rte::kDiskWrite);
}

}  // namespace

std::string EditorTextBytes() {
  const EditorState& e = Editor();
  std::string text;
  for (int n = 1; n <= e.LastLine(); ++n) {
    text += e.Line(n);
    text += "\r\n";
  }
  return text;
}

void StoreEditorText(int32_t position) {
  static bool exitProcPushed = false;
  if (!exitProcPushed) {
    platform::PushExitProc(RemoveSaveFile);
    exitProcPushed = true;
  }
  std::string name = platform::DirectoryPart(platform::HostPath(DataFileName())) + "NEWSXXXXXX";
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) platform::RunErrorAt(platform::DosErrorFromErrno(errno));
  gSaveFile.assign(pattern.data());
  WriteAll(fd, EditorTextBytes());

  NewsIndexRecord& r = CurrentRecord();
  r.SetPostDate(DateMDY());
  r.SetPostTime(TimeHM());
  StoreItemText(gSaveFile, position);
  RemoveSaveFile();
}

}  // namespace korvel
