// Exclusive lock on one news database, shared by every node. It lives in a
// file of its own (ProgramDir + DataBaseName + ".LCK") so that it survives
// the renames PACK does on the data files.
#pragma once
#include <string>

#include "store/store_settings.h"

namespace korvel {

class NewsLock {
 public:
  explicit NewsLock(const StoreSettings& files);  // waits for the lock
  ~NewsLock();
  NewsLock(const NewsLock&) = delete;
  NewsLock& operator=(const NewsLock&) = delete;

  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string LockFileName(const StoreSettings& files);  // ProgramDir + DataBaseName + ".LCK"

}  // namespace korvel
