// A directory of a test's own: made empty under $TMPDIR (/tmp without it)
// when the object is made, removed with all it holds when it goes, so that
// runs side by side never share a file and a failing test leaves nothing.
// KORVEL_KEEP_TMP keeps it, and names it on standard error, for a look
// after the test.
#pragma once
#include <string>
#include <string_view>

namespace korvel::testing {

class ScratchDir {
 public:
  // `prefix` names what the directory is for: $TMPDIR/korvel-<prefix>-XXXXXX.
  // Throws std::runtime_error when the directory cannot be made.
  explicit ScratchDir(std::string_view prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }  // without a separator at the end

 private:
  std::string path_;
};

}  // namespace korvel::testing
