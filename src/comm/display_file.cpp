// Display files: the ASCII, ANSI, AVATAR and message variants, line by line.
#include <string>

#include "comm/colour.h"
#include "comm/comm_internal.h"
#include "comm/session.h"
#include "platform/codes/code_tables.h"
#include "platform/os/dos_file.h"
#include "util/text.h"

namespace korvel {

namespace {

constexpr size_t kReadBuffer = 5000;
constexpr size_t kLongestLine = 255;
constexpr char kDosEndOfFile = 26;

// Characters of a display file, read through one 5000-byte buffer. A DOS
// end-of-file mark ends the text (ANSI art often carries a record after it).
class FileChars {
 public:
  explicit FileChars(platform::DosFile& file) : file_(file) { buffer_.resize(kReadBuffer); }
  bool More() {
    if (ended_) return false;
    if (pos_ < len_) return true;
    len_ = file_.Read(buffer_.data(), buffer_.size());
    pos_ = 0;
    if (len_ == 0) ended_ = true;
    return !ended_;
  }
  // Only after More() returned true.
  char Next() {
    const char c = buffer_[pos_++];
    if (c == kDosEndOfFile) {
      ended_ = true;
      return 0;
    }
    return c;
  }
  bool Ended() const { return ended_; }

 private:
  platform::DosFile& file_;
  std::string buffer_;
  size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

bool EndsLine(const std::string& line, int kind) {
  const size_t n = line.size();
  if (n < 2) return false;
  const char a = line[n - 2], b = line[n - 1];
  if (!((a == '\r' && b == '\n') || (a == '\n' && b == '\r'))) return false;
  // In AVATAR the CR or LF may be the argument of a code: a ^V three places
  // before the last (22 1 13 10) keeps the line going.
  if (kind == 2 && n >= 4 && platform::codes::kAvatarLine.Introduces(static_cast<unsigned char>(line[n - 4])))
    return false;
  return true;
}

// A full line without a line end is cut so that no code is split: from the
// first code introduced within characters 200-255 (ESC "[" in ANSI, ^V and
// a command 1-8 in AVATAR), the rest goes to the next line. A lead at the
// very end counts, since what follows it is still unread.
std::string SplitLongLine(std::string& line, int kind) {
  constexpr size_t kTail = 199;  // index of character 200
  const platform::codes::Table& codes = kind == 1 ? platform::codes::kAnsiLine : platform::codes::kAvatarLine;
  for (size_t i = kTail; i < line.size(); ++i) {
    if (codes.IntroducesCodeAt(line, i)) {
      std::string carry = line.substr(i);
      line.resize(i);
      return carry;
    }
  }
  return {};
}

// The caller hung up: the rest of the file would go nowhere. The next key
// wait ends the door as a carrier loss.
bool LineDropped() {
  if (!comm_detail::IsRemote()) return false;
  platform::CallerChannel& channel = comm_detail::Channel();
  return !channel.IsOpen() || !channel.Carrier();
}

}  // namespace

void ShowFileAs(std::string_view path, int kind, const DisplayLineFilter& filter) {
  CheckSession();
  Session& s = Sess();
  if (s.LastError == 1) return;
  platform::DosFile file;
  // Read access that denies nobody: several nodes show the same screens at
  // once, and one slow caller must not hold the file against the others.
  const uint8_t mode = s.ShareLoaded ? platform::mode::kReadDenyNone : 0x00;
  if (file.TryOpen(path, mode) != 0) {
    s.LastError = 9;
    return;
  }
  s.LastError = 0;
  FileChars chars(file);
  std::string carry;
  while ((chars.More() || !carry.empty()) && s.Online && !LineDropped()) {
    std::string line = std::move(carry);
    carry.clear();
    bool lineEnd = false;
    while (!lineEnd && line.size() < kLongestLine && chars.More()) {
      const char c = chars.Next();
      if (chars.Ended()) break;
      line.push_back(c);
      lineEnd = EndsLine(line, kind);
    }
    if (line.empty() && !lineEnd) break;  // the end mark right after a line end
    if (lineEnd) {
      line.resize(line.size() - 2);
    } else if (line.size() >= kLongestLine && (kind == 1 || kind == 2)) {
      carry = SplitLongLine(line, kind);
    }
    if (filter) line = filter(line);
    const int newlines = lineEnd ? 1 : 0;
    if (kind == 1)
      ShowAnsiLine(line, newlines);
    else if (kind == 2)
      ShowAvatarLine(line, newlines);
    else
      SendLine(line, newlines);
  }
  file.Close();
}

void ShowDisplayFile(std::string_view name, const DisplayLineFilter& filter) {
  std::string base(name);
  // The extension is dropped from the first "." of the file name itself, so
  // that a directory such as C:\RG.110\TEXT keeps its name.
  const size_t nameStart = base.find_last_of("\\/:");
  const size_t dot = base.find('.', nameStart == std::string::npos ? 0 : nameStart + 1);
  if (dot != std::string::npos) base.resize(dot);
  Session& s = Sess();
  switch (s.Emulation) {
    case 1:
      ShowFileAs(base + ".ANS", 1, filter);
      if (s.LastError == 9) ShowFileAs(base + ".ASC", 0, filter);
      break;
    case 2:
      ShowFileAs(base + ".AVT", 2, filter);
      if (s.LastError == 9) ShowFileAs(base + ".ASC", 0, filter);
      break;
    default:
      ShowFileAs(base + ".ASC", 0, filter);
      break;
  }
  if (s.LastError == 9) ShowFileAs(base + ".MSG", 0, filter);
}

}  // namespace korvel
