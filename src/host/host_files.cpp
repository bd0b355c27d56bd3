// The host BBS's configuration, string, user and scheme files. They are
// only read: each is opened, its one record read and the file closed.
#include "host/host_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "comm/colour.h"
#include "comm/session.h"
#include "host/record_fields.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "platform/screen/console.h"
#include "util/text.h"

namespace korvel {
namespace {

// Offset of the prompt's length byte in the STRING.DAT record; its text starts at 731. PausePrompt
// reads from here and UseBuiltInHost writes here, so both depend on this one value.
constexpr size_t kPausePromptAt = 730;

// Asks the session at each open, so ShareLoaded has to be settled before the first host file is
// opened.
uint8_t HostOpenMode() {
  return Sess().ShareLoaded ? platform::mode::kReadDenyNone : platform::mode::kDefault;
}

// The message goes to the console only: no session is open yet; the
// exit report adds why in plain words.
[[noreturn]] void MissingHostFile(std::string_view message, const std::string& why) {
  platform::ConsoleWrite(std::string(message) + "\r\n");
  platform::Halt(5, why);
}

// Reads record `number` of `recordSize` bytes into `bytes`, straight from
// the file: the file's read buffer, made and cleared for one record, cost
// more than the read. A record the file does not hold is a read failure of
// the run.
void ReadHostRecord(platform::DosFile& file, std::vector<uint8_t>& bytes, size_t recordSize,
                    int64_t number) {
  // Sizes the buffer to the whole record before anything is read; the accessors index it at fixed
  // offsets, and Word and the flag readers do no bounds check of their own.
  bytes.assign(recordSize, 0);
  if (number < 0)
    platform::RunErrorAt(platform::rte::kDiskRead,
                         platform::FailureText("read record " + std::to_string(number) + " of", file.HostName(),
                                               std::string_view("records are numbered from 0")));
  // Record 2 of the 1567-byte user records starts at byte 3134. The product is taken in 64 bits.
  const int64_t at = number * static_cast<int64_t>(recordSize);
  const size_t got = file.ReadAt(bytes.data(), recordSize, at);
  if (got != recordSize)
    platform::RunErrorAt(
        platform::rte::kDiskRead,
        platform::FailureText("read record " + std::to_string(number) + " of", file.HostName(),
                              std::string_view("the file ends at byte " + std::to_string(at + static_cast<int64_t>(got)))));
  // The loaders use one DosFile for several files in turn, so it is given back closed, ready for
  // the next open.
  file.Close();
}

// How a DOS path of the host was mapped, for a message about it: the drive
// mapping that was used, or that it is missing.
std::string DriveNote(std::string_view dosPath) {
  // A path without a drive letter involves no mapping, so the message gets no note.
  if (dosPath.size() < 2 || dosPath[1] != ':') return {};
  const char letter = UpperChar(dosPath[0]);
  const std::string var = std::string("KORVEL_DRIVE_") + letter;
  const char* base = std::getenv(var.c_str());
  // A variable set to nothing counts as not set.
  if (base == nullptr || *base == '\0') return ", " + var + " not set, so " + letter + ": is /";
  return ", " + var + "=" + base;
}

// Opens a file of the host's data directory, or ends the run with its message.
void OpenDataFile(platform::DosFile& file, const HostConfig& config, const char* name, std::string_view message) {
  const std::string dataDir = config.DataDir();
  // The directory and the name are joined as they stand, so the configured directory must end in
  // its separator. When this returns the file is open, since MissingHostFile does not return.
  if (file.TryOpen(dataDir + name, HostOpenMode()) == 0) return;
  MissingHostFile(message, platform::FailureText("open {} (the data directory of RENEGADE.DAT is " + dataDir +
                                                     DriveNote(dataDir) + ")",
                                                 platform::HostPath(dataDir + name), file.SystemError()));
}

}  // namespace

HostConfigPlace LocateHostConfig() {
  HostConfigPlace place;
  // A directory named by a variable is final: it is returned without a look whether the file is
  // there, so a wrong setting shows up as a failed open instead of being passed over for a copy
  // along PATH. An empty variable counts as unset and the next one is tried.
  for (const char* name : {"RENEGADE", "BBS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) {
      std::string dir = value;
      if (dir.back() != '\\') dir += '\\';
      place.DosPath = dir + "RENEGADE.DAT";
      place.Setting = std::string(name) + "=" + value + DriveNote(value);
      place.Tried.push_back(platform::HostPath(place.DosPath));
      return place;
    }
  }
  for (const std::string& dir : platform::PathDirectories()) {
    if (dir.empty()) continue;
    std::string candidate = dir;
    if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
    candidate += "RENEGADE.DAT";
    const std::string tried = platform::HostPath(candidate);
    // A directory that PATH names twice is listed once in the message.
    if (std::find(place.Tried.begin(), place.Tried.end(), tried) == place.Tried.end()) place.Tried.push_back(tried);
    if (platform::DosExists(candidate)) {
      place.DosPath = candidate;
      place.Setting = "found along PATH";
      return place;
    }
  }
  place.DosPath = "RENEGADE.DAT";
  place.Setting = "RENEGADE and BBS not set";
  // Made absolute so that the message shows which directory was the current one.
  place.Tried.push_back(platform::AbsolutePath(platform::HostPath(place.DosPath)));
  return place;
}

// LocateHostConfig puts at least one path in Tried and the one to be opened last, which is why
// back() names the file the open failed on.
std::string HostConfigPlace::Unopened(int systemError) const {
  // A file that is there but cannot be read is named alone.
  if (Tried.size() == 1 || systemError != ENOENT)
    return platform::FailureText("open {} (" + Setting + ")", Tried.back(), systemError);
  std::string paths;
  // Three paths read "a, b and c". A single path has already returned above.
  for (size_t i = 0; i < Tried.size(); ++i) paths += (i == 0 ? "" : i + 1 == Tried.size() ? " and " : ", ") + Tried[i];
  return "Cannot find RENEGADE.DAT (" + Setting + "): tried " + paths;
}

// The limit of 40 ends the text where the next field, TextDir at 41, begins; a damaged length byte
// cannot pull that field in.
std::string HostConfig::DataDir() const { return Counted(bytes, 0, 40); }
std::string HostConfig::TextDir() const { return Counted(bytes, 41); }
std::string HostConfig::LogDir() const { return Counted(bytes, 123); }
std::string HostConfig::SysopName() const { return Counted(bytes, 423); }
// One signed word for each level from 0 to 255: level 10 is read at 4355 + 20 = 4375. Any other
// level gives 0.
int16_t HostConfig::Ratio(int level) const {
  if (level < 0 || level > 255) return 0;
  return static_cast<int16_t>(Word(bytes, 4355 + 2 * static_cast<size_t>(level)));
}

// A view into the record's own bytes, not a copy: it must not be kept across a reload or
// replacement of the record.
std::string_view HostStrings::PausePrompt() const { return CountedView(bytes, kPausePromptAt); }

std::string HostUser::Handle() const { return Counted(bytes, 0, 36); }
std::string HostUser::RealName() const { return Counted(bytes, 37); }
std::string HostUser::FirstOnDate() const { return Counted(bytes, 117, 8); }
std::string HostUser::LastOnDate() const { return Counted(bytes, 126, 8); }
// 24 flags in bytes 370 to 372, lowest bit first: flag 15 is bit 7 of byte 371. SetFlag uses the
// same layout.
bool HostUser::Flag(int n) const {
  if (n < 0 || n > 23) return false;
  return (bytes[370 + static_cast<size_t>(n) / 8] >> (n % 8)) & 1;
}
bool HostUser::Letter(char c) const {
  if (c < 'A' || c > 'Z') return false;
  // 'A' is bit 1, not bit 0, so 'Z' is number 26: bit 2 of byte 378.
  int n = c - 64;
  return (bytes[375 + static_cast<size_t>(n) / 8] >> (n % 8)) & 1;
}
char HostUser::GLetter() const { return static_cast<char>(bytes[404]); }
int16_t HostUser::MinutesLeft() const { return static_cast<int16_t>(Word(bytes, 417)); }
int16_t HostUser::PValue() const { return static_cast<int16_t>(Word(bytes, 421)); }
uint16_t HostUser::CallCount() const { return Word(bytes, 427); }
uint16_t HostUser::ZCount() const { return Word(bytes, 429); }
uint8_t HostUser::Level() const { return bytes[451]; }
uint8_t HostUser::DValue() const { return bytes[452]; }
uint8_t HostUser::SchemeNumber() const { return bytes[1564]; }
void HostUser::SetLevel(uint8_t level) { bytes[451] = level; }
void HostUser::SetFlag(int n) {
  if (n >= 0 && n <= 23) bytes[370 + static_cast<size_t>(n) / 8] |= static_cast<uint8_t>(1u << (n % 8));
}

// The colours fill the record from byte 31 to its last, 230, which is colour 199. A number outside
// that range gives 7.
uint8_t HostScheme::Colour(int n) const {
  if (n < 0 || n > 199) return 7;
  return bytes[31 + static_cast<size_t>(n)];
}

void LoadHostConfig(HostValues& host) {
  platform::DosFile file;
  const HostConfigPlace place = LocateHostConfig();
  if (file.TryOpen(place.DosPath, HostOpenMode()) != 0) {
    // First half of a two-line message; MissingHostFile prints the second and ends the run.
    platform::ConsoleWrite("* Unable to open RENEGADE.DAT data file.  Please move switch into the main\r\n");
    MissingHostFile("  BBS directory, or create a SET BBS= or SET RENEGADE= environment variable.",
                    place.Unopened(file.SystemError()));
  }
  ReadHostRecord(file, host.Config.bytes, HostConfig::kSize, 0);

  OpenDataFile(file, host.Config, "STRING.DAT", "* Unable to open STRING.DAT data file.");
  ReadHostRecord(file, host.Strings.bytes, HostStrings::kSize, 0);
}

// Needs LoadHostConfig to have run, for the data directory. The user record is read before the
// scheme because it holds the scheme's number, and the session is filled only after both reads.
void LoadHostUser(HostValues& host, int32_t userNumber) {
  platform::DosFile file;
  OpenDataFile(file, host.Config, "USERS.DAT", "* Unable to open USER.DAT data file.");
  ReadHostRecord(file, host.User.bytes, HostUser::kSize, userNumber);

  OpenDataFile(file, host.Config, "SCHEME.DAT", "* Unable to open SCHEME.DAT colour file.");
  // Caught here because scheme 0 would become record -1 below, and the message can still name the
  // user record at fault.
  if (host.User.SchemeNumber() == 0)
    platform::RunErrorAt(platform::rte::kDiskRead,
                         platform::FailureText("read the colour scheme of user record " + std::to_string(userNumber) +
                                                   " from",
                                               file.HostName(), std::string_view("the record names scheme 0, and schemes are numbered from 1")));
  // Schemes count from 1 and records from 0: scheme 3 is record 2, at byte 462.
  ReadHostRecord(file, host.Scheme.bytes, HostScheme::kSize,
                 static_cast<int64_t>(host.User.SchemeNumber()) - 1);

  const HostUser& user = host.User;
  Session& s = Sess();
  s.Caller.UserName = Cut(user.RealName(), 35);
  s.Caller.UserHandle = Cut(user.Handle(), 35);
  s.Caller.LastCallDate = user.LastOnDate();
  s.Caller.FirstCallDate = user.FirstOnDate();
  // Flag 12 wins when both are set; the values are those of DropFileCaller::Emulation.
  s.Emulation = user.Flag(12) ? 2 : (user.Flag(15) ? 1 : 0);
  // 600 minutes become 36000 seconds, more than the record's signed 16-bit word could hold.
  s.Caller.SecondsLeft = static_cast<int32_t>(user.MinutesLeft()) * 60;
  s.Caller.TimesOn = user.CallCount();
  s.Caller.LastCallTime = "00:00";
  s.Caller.SecurityLevel = user.Level();
  s.Caller.UserNumber = userNumber;
}

void UseBuiltInHost(HostValues& host) {
  host.Config = HostConfig{};
  host.User = HostUser{};
  HostStrings& strings = host.Strings;
  strings = HostStrings{};
  const std::string_view prompt = kBuiltInPausePrompt;
  // Written as a counted string, the form PausePrompt reads back: the built-in prompt gives a
  // length byte of 33 and text from 731 to 763.
  strings.bytes[kPausePromptAt] = static_cast<uint8_t>(prompt.size());
  std::memcpy(strings.bytes.data() + kPausePromptAt + 1, prompt.data(), prompt.size());
  HostScheme& scheme = host.Scheme;
  scheme = HostScheme{};
  // The fill must come before the copy, which then replaces the first ten: Colour(1) gives 15,
  // while Colour(10) and above stay 7.
  std::fill(scheme.bytes.begin() + 31, scheme.bytes.end(), uint8_t{7});
  std::copy(std::begin(kBuiltInSchemeColours), std::end(kBuiltInSchemeColours), scheme.bytes.begin() + 31);
}

int64_t HostUserCount(const HostConfig& config) {
  platform::DosFile file;
  if (file.TryOpen(config.DataDir() + "USERS.DAT", HostOpenMode()) != 0) return -1;
  // The division drops an incomplete last record: 4000 bytes count as 2. Record 0 is included in
  // the count.
  const int64_t count = file.Size() / static_cast<int64_t>(HostUser::kSize);
  file.Close();
  return count;
}

// Each round sends the plain text up to the next code, then acts on the code and removes it.
// "^5[^3Press" with the built-in colours sets attribute 9, sends "[", sets 11 and leaves "Press"
// for the final SendLine.
void SendSchemeText(const HostScheme& scheme, std::string_view text, int newlines) {
  // Taken apart in one pass, in place: the pause prompt comes through here
  // at every page.
  std::string_view copy = text;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (;;) {
    size_t at = 0;
    while (at < copy.size() && copy[at] != '|' && copy[at] != '^') ++at;
    if (at == copy.size()) break;
    if (at > 0) {
      SendText(copy.substr(0, at));
      copy.remove_prefix(at);
    }
    if (copy[0] == '^') {
      // A "^" at the end or before a non-digit selects nothing; both go.
      if (copy.size() >= 2 && isDigit(copy[1])) SetAttr(scheme.Colour(copy[1] - '0'));
      copy.remove_prefix(copy.size() >= 2 ? 2 : 1);
    }
    if (!copy.empty() && copy[0] == '|') {
      // A pipe code needs two digits, the first at most 2, so it covers 00 to 29: "|07" sets the
      // foreground, "|17" passes 17 to SetBackground.
      if (copy.size() > 2 && copy[1] >= '0' && copy[1] <= '2' && isDigit(copy[2])) {
        const int n = (copy[1] - '0') * 10 + (copy[2] - '0');
        if (n < 16) SetForeground(static_cast<uint8_t>(n));
        else SetBackground(static_cast<uint8_t>(n));
        copy.remove_prefix(3);
      } else {
        // A bar that starts no code is shown itself. Removing just that one character keeps the
        // loop moving and lets what follows be examined as usual.
        SendText("|");
        copy.remove_prefix(1);
      }
    }
  }
  // What remains holds no code. It is sent even when empty, because the line ends asked for go out
  // with it.
  SendLine(copy, newlines);
}

}  // namespace korvel
