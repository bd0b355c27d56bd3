#include "store/news_snapshot.h"

#include <sys/stat.h>

#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "store/news_files.h"
#include "store/pack_journal.h"

namespace korvel {

namespace {

// Whether the name still leads to the open file.
bool StillNamed(platform::DosFile& file) {
  struct stat named {}, open {};
  return ::stat(file.HostName().c_str(), &named) == 0 && ::fstat(file.Fd(), &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

void NewsSnapshot::Open() {
  for (;;) {
    index_.Open(files_.IndexFileName(), files_.ShareMode(platform::mode::kReadDenyNone));
    data_.Open(files_.DataFileName(), files_.ShareMode(platform::mode::kReadDenyNone));
    // A pack renames the data file first, then the index. Looked at after
    // both opens: while it is between the two the pair may be new data with
    // the old index; once it is past them, a name leads to another file.
    // Files are never reused while they are open, so two names that still
    // lead to the opened files make one store.
    const bool committing = PackCommitting(files_);
    if (!committing && StillNamed(index_) && StillNamed(data_)) return;
    Close();
    // The lock is held by a pack only to its end, which is near once it
    // commits; a pack that died there is finished by whoever takes it.
    if (committing) {
      StoreWriteLock waitForThePack(files_);
    }
  }
}

void NewsSnapshot::Close() {
  batches_.Clear();
  if (index_.IsOpen()) index_.Close();
  if (data_.IsOpen()) data_.Close();
}

int32_t NewsSnapshot::RecordCount() { return korvel::RecordCount(index_); }

bool NewsSnapshot::ReadRecord(int32_t n, NewsIndexRecord& record) {
  if (!batches_.Read(index_, n, record))
    platform::RunErrorAt(platform::rte::kDiskRead,
                         platform::FailureText("read record " + std::to_string(n) + " of", index_.HostName(),
                                               std::string_view("the file does not hold it whole")));
  return batches_.LastSealed();
}

}  // namespace korvel
