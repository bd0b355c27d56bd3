// Memory swapping, as it can mean something on Linux. A program the door
// runs has an address space of its own, so nothing of the door's memory
// needs moving out of its way. What stays of the setting: a swap file of
// the size of the door's heap in use is reserved on the disk for the run
// (so that the disk space the door would have needed is really there and
// taken while the program runs), and the free heap is handed back to the
// system before the program starts. There is no EMS: the disk is tried.
//
// The file is NEWS_<node>.SWP in the current directory, the door's user's
// only, made without following a link, never in a directory anybody may
// write to; it exists only while the program runs and the exit chain takes
// it away if the door ends meanwhile. No room, or no safe place: no swap
// file, and the program runs all the same.
#pragma once
#include <cstdint>
#include <string>

namespace korvel {

// The swap file of one program's run, owned by the run.
class SwapFile {
 public:
  SwapFile() = default;
  SwapFile(const SwapFile&) = delete;
  SwapFile& operator=(const SwapFile&) = delete;

  // Reserves the swap file; false when it was not made (or one is made
  // already).
  bool Prepare(const std::string& name);
  // Removes what Prepare made.
  void Release();
  // The heap in use that Prepare reserved.
  uint64_t Bytes() const { return bytes_; }

 private:
  int fd_ = -1;
  std::string path_;  // Linux path, absolute
  uint64_t bytes_ = 0;
};

}  // namespace korvel
