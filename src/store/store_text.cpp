// StoreItemText, the one writer of item texts, and the installation item.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/program_state.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/exit_chain.h"
#include "store/news_files.h"
#include "store/news_lock.h"
#include "store/seal.h"
#include "store/text_store.h"
#include "util/text.h"

namespace korvel {

namespace {
constexpr size_t kCopyBlock = 65536;
}  // namespace

namespace {

// The caller holds the news lock.
void StoreItemTextLocked(std::string_view fileName, int32_t position) {
  NewsIndexRecord& rec = CurrentRecord();

  platform::DosFile data;
  data.Open(DataFileName(), ShareMode(platform::mode::kWriteDenyNone));
  platform::DosFile source;
  source.Open(fileName, ShareMode(platform::mode::kReadDenyNone));

  int64_t offset = data.Size();
  data.Seek(offset);
  std::vector<char> block(kCopyBlock);
  int64_t copied = 0;
  for (;;) {
    size_t n = source.Read(block.data(), block.size());
    if (n == 0) break;
    data.Write(block.data(), n);
    copied += static_cast<int64_t>(n);
  }
  // Offsets and lengths are 32-bit in the index; a text beyond that range
  // could not be found again.
  if (offset + copied > INT32_MAX) platform::RunErrorAt(platform::rte::kDiskWrite);
  source.Close();
  // The text is complete in the file before any record points at it.
  data.Close();

  rec.SetTextOffset(static_cast<int32_t>(offset));
  rec.SetTextLength(static_cast<int32_t>(copied));
  ApplySeal(rec);
  rec.SetDeleted(false);

  platform::DosFile index;
  index.Open(IndexFileName(), ShareMode(platform::mode::kWriteDenyNone));
  if (position < 0)
    AppendRecord(index, rec);
  else
    WriteRecord(index, position, rec);
  index.Close();
}

}  // namespace

void StoreItemText(std::string_view fileName, int32_t position) {
  NewsLock lock;  // one writer at a time, and never during a PACK
  StoreItemTextLocked(fileName, position);
}

std::string InstallationText() {
  static const char* const kLines[] = {
      ";JUSTIFY 79",
      "     Your SysOp has chosen to install |14NEWS|03, one of today's most versatile news",
      "doors.  With this installation, your SysOp will be able to display news for the",
      "users, while making use of several options that will save valuable online and",
      ";JUSTIFY 0",
      "maintenance time.",
      "",
      ";JUSTIFY 79",
      "     To |11ABORT|03 a news display, press the |09SPACE BAR|03.  On occasion, your SysOp may",
      "toggle news unabortable, or the modem speed/buffers may effectively disable all",
      "aborting; don't fret, it's nothing you can't read again.  To |11REREAD|03 a news",
      "display, hit |09(R)|03 when it comes to the end prompt.  Pressing |09(CR)|03 will move to",
      ";JUSTIFY 0",
      "the |11NEXT|03 available news bulletin (if there is one).",
      "",
      ";JUSTIFY 79",
      "     Please thank your SysOp for choosing to install |14NEWS|03 and help support",
      ";JUSTIFY 0",
      "your local board; I'm sure the SysOp could use your appreciation.",
  };
  std::string text;
  for (const char* line : kLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

namespace {

// The installation text goes through a file of its own per run, so that nodes
// starting at the same moment never share one.
std::string g_installTemp;

void RemoveInstallTemp() {
  if (!g_installTemp.empty()) ::unlink(g_installTemp.c_str());
  g_installTemp.clear();
}

int MakeTemp(std::string& path) {
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd >= 0) path.assign(name.data());
  return fd;
}

}  // namespace

void WriteInstallationItem() {
  // Nodes that start together on a new installation all find the index
  // missing; the first one to get the lock creates it, the others leave it.
  NewsLock lock;
  if (platform::DosExists(IndexFileName())) return;
  platform::DosFile index;
  index.Create(IndexFileName());
  index.Close();

  NewsIndexRecord& rec = CurrentRecord();
  rec.ClearSealed();
  rec.SetAuthor("Dravik, " + Program().ProgramName + " Author");
  rec.SetReadAcs("s0");
  rec.SetTitle("Quelnor NEWS Door Installation");
  rec.SetReadOnce(true);
  rec.SetAbortable(false);
  rec.SetDeletionDays(7);
  rec.SetReadingPause(10);
  rec.SetPostDate(DateMDY());
  rec.SetPostTime(TimeHM());

  std::string path = "NEWSXXXXXX";
  int fd = MakeTemp(path);
  if (fd < 0) {
    path = platform::HostPath(Program().ProgramDir.empty() ? "." : Program().ProgramDir);
    if (!path.empty() && path.back() != '/') path += '/';
    path += "NEWSXXXXXX";
    fd = MakeTemp(path);
  }
  if (fd < 0) platform::RunErrorAt(platform::DosErrorFromErrno(errno));

  static bool exitProcPushed = false;
  if (!exitProcPushed) {
    platform::PushExitProc(RemoveInstallTemp);
    exitProcPushed = true;
  }
  g_installTemp = path;

  std::string text = InstallationText();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      platform::RunErrorAt(platform::rte::kDiskWrite);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) platform::RunErrorAt(platform::rte::kDiskWrite);

  StoreItemTextLocked(path, -1);
  RemoveInstallTemp();
}

}  // namespace korvel
