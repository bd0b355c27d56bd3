// A directory of the fuzzer's own for the files a target writes, taken away
// when the run ends.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace scratch_dir {

inline const std::string& Path() {
  // Never destroyed: the removal at exit still needs the name.
  static const std::string* const dir = [] {
    char name[] = "/tmp/korvel-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Path(), ignored);
    });
    return new std::string(name);
  }();
  return *dir;
}

}  // namespace scratch_dir
