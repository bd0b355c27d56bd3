// Field access of the news records at their fixed offsets.
#include "store/news_record.h"

#include <algorithm>
#include <cstring>

namespace korvel {

// The byte at field holds the text's length and the text follows it. The count is capped at
// maxLen, so a damaged count of 200 in a 30-character field gives 30 characters and doesn't run
// into the next field. Zero bytes within the count stay in the result, since no terminator is
// looked for.
std::string GetCounted(const uint8_t* field, size_t maxLen) {
  size_t len = std::min<size_t>(field[0], maxLen);
  return std::string(reinterpret_cast<const char*>(field + 1), len);
}

// Writes exactly maxLen + 1 bytes: the count, the text and zeros to the field's end. Storing "AB"
// with maxLen 8 gives the count 2, the two letters and six zeros. Longer text is cut without
// notice. maxLen must not exceed 255, or the count would not fit its byte.
void SetCounted(uint8_t* field, size_t maxLen, std::string_view text) {
  size_t len = std::min(text.size(), maxLen);
  field[0] = static_cast<uint8_t>(len);
  // An empty view may hold a null pointer, which memcpy must not be given even for a length of 0.
  if (len > 0) std::memcpy(field + 1, text.data(), len);
  std::memset(field + 1 + len, 0, maxLen - len);
}

// Puts the value together byte by byte, lowest first, so neither the machine's byte order nor the
// field's alignment matters. The bytes 0, 4, 0, 0 give 1024, and four bytes of 255 give -1. The
// shifts are done unsigned so that the top byte can't overflow a signed int.
int32_t GetInt32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return static_cast<int32_t>(v);
}

void SetInt32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

namespace {
// Index record layout.
constexpr size_t kPostDate = 0, kPostTime = 9, kTitle = 15, kAuthor = 46, kReadAcs = 77;
constexpr size_t kAbortable = 108, kReadOnce = 109, kDeletionDays = 110;
// Each integer takes four bytes, so 111 leads to 115 and then to 119; neither integer starts on a
// four-byte boundary.
constexpr size_t kTextOffset = 111, kTextLength = 115, kReadingPause = 119;
// No accessor here reaches bytes 120 to 168. The two seal texts take 9 and 5 bytes with their
// counts, so the last named field ends at byte 183.
constexpr size_t kDeleted = 169, kSealCrc32 = 170, kSealCrc16 = 179;

// Configuration record layout.
constexpr size_t kProtocolPath = 0, kZmodem = 66, kYmodem = 132, kXmodem = 198;
// Text fields lie 66 bytes apart, a count and 65 characters; a change to one width would move
// every later offset.
constexpr size_t kOther1Command = 264, kOther1Name = 330, kOther2Command = 396, kOther2Name = 462;
constexpr size_t kFseCommand = 528, kFseDropFile = 594, kClearScreen = 595, kUseCrPrompt = 596;
constexpr size_t kDefaultRealName = 597, kMemorySwapping = 598, kNewUserRead = 599;
constexpr size_t kUpdateDownloadCount = 600;
}  // namespace

void NewsIndexRecord::ClearSealed() { std::fill(bytes.begin(), bytes.begin() + kSealedBytes, 0); }

// Each getter returns a string of its own, so the setter doesn't copy from the bytes it is
// overwriting. A 3-character title gets its other 27 bytes zeroed, and a count above the field's
// size is lowered to it. Flags and numbers are left alone.
void NewsIndexRecord::ZeroUnusedTextBytes() {
  SetPostDate(PostDate());
  SetPostTime(PostTime());
  SetTitle(Title());
  SetAuthor(Author());
  SetReadAcs(ReadAcs());
  SetSealCrc32(SealCrc32());
  SetSealCrc16(SealCrc16());
}

std::string NewsIndexRecord::PostDate() const { return GetCounted(&bytes[kPostDate], 8); }
void NewsIndexRecord::SetPostDate(std::string_view v) { SetCounted(&bytes[kPostDate], 8, v); }
std::string NewsIndexRecord::PostTime() const { return GetCounted(&bytes[kPostTime], 5); }
void NewsIndexRecord::SetPostTime(std::string_view v) { SetCounted(&bytes[kPostTime], 5, v); }
std::string NewsIndexRecord::Title() const { return GetCounted(&bytes[kTitle], 30); }
void NewsIndexRecord::SetTitle(std::string_view v) { SetCounted(&bytes[kTitle], 30, v); }
std::string NewsIndexRecord::Author() const { return GetCounted(&bytes[kAuthor], 30); }
void NewsIndexRecord::SetAuthor(std::string_view v) { SetCounted(&bytes[kAuthor], 30, v); }
std::string NewsIndexRecord::ReadAcs() const { return GetCounted(&bytes[kReadAcs], 30); }
void NewsIndexRecord::SetReadAcs(std::string_view v) { SetCounted(&bytes[kReadAcs], 30, v); }
// Any nonzero byte reads as true while the setter stores only 0 or 1, so reading a flag and
// setting it again can change the stored byte.
bool NewsIndexRecord::Abortable() const { return bytes[kAbortable] != 0; }
void NewsIndexRecord::SetAbortable(bool v) { bytes[kAbortable] = v ? 1 : 0; }
bool NewsIndexRecord::ReadOnce() const { return bytes[kReadOnce] != 0; }
void NewsIndexRecord::SetReadOnce(bool v) { bytes[kReadOnce] = v ? 1 : 0; }
uint8_t NewsIndexRecord::DeletionDays() const { return bytes[kDeletionDays]; }
void NewsIndexRecord::SetDeletionDays(uint8_t v) { bytes[kDeletionDays] = v; }
int32_t NewsIndexRecord::TextOffset() const { return GetInt32(&bytes[kTextOffset]); }
void NewsIndexRecord::SetTextOffset(int32_t v) { SetInt32(&bytes[kTextOffset], v); }
// May be zero or negative in a damaged record; ItemTextReader::Open then yields no lines.
int32_t NewsIndexRecord::TextLength() const { return GetInt32(&bytes[kTextLength]); }
void NewsIndexRecord::SetTextLength(int32_t v) { SetInt32(&bytes[kTextLength], v); }
uint8_t NewsIndexRecord::ReadingPause() const { return bytes[kReadingPause]; }
void NewsIndexRecord::SetReadingPause(uint8_t v) { bytes[kReadingPause] = v; }
bool NewsIndexRecord::Deleted() const { return bytes[kDeleted] != 0; }
void NewsIndexRecord::SetDeleted(bool v) { bytes[kDeleted] = v ? 1 : 0; }
std::string NewsIndexRecord::SealCrc32() const { return GetCounted(&bytes[kSealCrc32], 8); }
void NewsIndexRecord::SetSealCrc32(std::string_view v) { SetCounted(&bytes[kSealCrc32], 8, v); }
std::string NewsIndexRecord::SealCrc16() const { return GetCounted(&bytes[kSealCrc16], 4); }
void NewsIndexRecord::SetSealCrc16(std::string_view v) { SetCounted(&bytes[kSealCrc16], 4, v); }

// Defines a getter and setter pair over one counted field; the offset must be that of the count
// byte.
#define KORVEL_CFG_TEXT(Name, Offset)                                                          \
  std::string NewsConfig::Name() const { return GetCounted(&bytes[Offset], kTextMax); }      \
  void NewsConfig::Set##Name(std::string_view v) { SetCounted(&bytes[Offset], kTextMax, v); }

KORVEL_CFG_TEXT(ProtocolPath, kProtocolPath)
KORVEL_CFG_TEXT(ZmodemCommand, kZmodem)
KORVEL_CFG_TEXT(YmodemCommand, kYmodem)
KORVEL_CFG_TEXT(XmodemCommand, kXmodem)
KORVEL_CFG_TEXT(OtherProtocol1Command, kOther1Command)
KORVEL_CFG_TEXT(OtherProtocol1Name, kOther1Name)
KORVEL_CFG_TEXT(OtherProtocol2Command, kOther2Command)
KORVEL_CFG_TEXT(OtherProtocol2Name, kOther2Name)
KORVEL_CFG_TEXT(FseCommand, kFseCommand)
#undef KORVEL_CFG_TEXT

void NewsConfig::ZeroUnusedTextBytes() {
  // Copies each text out and stores it again, which zeroes what an earlier, longer text left
  // behind its end.
  SetProtocolPath(ProtocolPath());
  SetZmodemCommand(ZmodemCommand());
  SetYmodemCommand(YmodemCommand());
  SetXmodemCommand(XmodemCommand());
  SetOtherProtocol1Command(OtherProtocol1Command());
  SetOtherProtocol1Name(OtherProtocol1Name());
  SetOtherProtocol2Command(OtherProtocol2Command());
  SetOtherProtocol2Name(OtherProtocol2Name());
  SetFseCommand(FseCommand());
}

// The byte is passed on as stored, with no range check on reading or setting.
uint8_t NewsConfig::FseDropFile() const { return bytes[kFseDropFile]; }
void NewsConfig::SetFseDropFile(uint8_t v) { bytes[kFseDropFile] = v; }
// A stored 7 reads as true here, so a check for values other than 0 and 1 has to look at the byte
// itself.
bool NewsConfig::ClearScreenFlag() const { return bytes[kClearScreen] != 0; }
void NewsConfig::SetClearScreenFlag(bool v) { bytes[kClearScreen] = v ? 1 : 0; }
bool NewsConfig::UseCrPrompt() const { return bytes[kUseCrPrompt] != 0; }
void NewsConfig::SetUseCrPrompt(bool v) { bytes[kUseCrPrompt] = v ? 1 : 0; }
bool NewsConfig::DefaultRealName() const { return bytes[kDefaultRealName] != 0; }
void NewsConfig::SetDefaultRealName(bool v) { bytes[kDefaultRealName] = v ? 1 : 0; }
uint8_t NewsConfig::MemorySwapping() const { return bytes[kMemorySwapping]; }
void NewsConfig::SetMemorySwapping(uint8_t v) { bytes[kMemorySwapping] = v; }
bool NewsConfig::NewUserRead() const { return bytes[kNewUserRead] != 0; }
void NewsConfig::SetNewUserRead(bool v) { bytes[kNewUserRead] = v ? 1 : 0; }
bool NewsConfig::UpdateDownloadCount() const { return bytes[kUpdateDownloadCount] != 0; }
void NewsConfig::SetUpdateDownloadCount(bool v) { bytes[kUpdateDownloadCount] = v ? 1 : 0; }

}  // namespace korvel
