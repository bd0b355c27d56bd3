/*
 * Makes a uniquely named directory in the constructor and removes the tree in the destructor,
 * unless the environment asks to keep it.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace korvel::testing {

ScratchDir::ScratchDir(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/korvel-" + std::string(prefix) + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer;
  // pattern stays whole for the error message.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory " + pattern + ": " + std::strerror(errno));
  path_ = name.data();
}

ScratchDir::~ScratchDir() {
  if (std::getenv("KORVEL_KEEP_TMP") != nullptr) {
    std::fprintf(stderr, "kept %s\n", path_.c_str());
    return;
  }
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace korvel::testing
