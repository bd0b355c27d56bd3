// The host BBS's files, read once per run into the run's HostValues.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct HostConfig {       // RENEGADE.DAT, 9471 bytes
  static constexpr size_t kSize = 9471;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
  std::string DataDir() const;
  std::string TextDir() const;
  std::string LogDir() const;
  std::string SysopName() const;
  int16_t Ratio(int level) const;
};
struct HostStrings {      // STRING.DAT, 4166 bytes
  static constexpr size_t kSize = 4166;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
  std::string_view PausePrompt() const;  // in the record: shown at every page
};
struct HostUser {         // USERS.DAT, 1567-byte records
  static constexpr size_t kSize = 1567;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
  std::string Handle() const;
  std::string RealName() const;
  std::string FirstOnDate() const;
  std::string LastOnDate() const;
  bool Flag(int n) const;         // UserFlags bit n
  bool Letter(char c) const;      // LetterFlags
  char GLetter() const;
  int16_t MinutesLeft() const;
  int16_t PValue() const;
  uint16_t CallCount() const;
  uint16_t ZCount() const;
  uint8_t Level() const;
  uint8_t DValue() const;
  uint8_t SchemeNumber() const;
  void SetLevel(uint8_t level);
  void SetFlag(int n);            // UserFlags bit n
};
struct HostScheme {       // SCHEME.DAT, 231-byte records
  static constexpr size_t kSize = 231;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
  uint8_t Colour(int n) const;  // ^0-^9
};

// The host's records of one run, owned by the driver and handed to what
// reads them: the configuration, the strings (the pause prompt), the
// caller's user record (the access conditions read it) and his scheme.
struct HostValues {
  HostConfig Config;
  HostStrings Strings;
  HostUser User;
  HostScheme Scheme;
};

// Where RENEGADE.DAT is: in the directory RENEGADE names, else BBS, else
// the first PATH directory that holds it, else the current directory.
struct HostConfigPlace {
  std::string DosPath;             // the name opened
  std::string Setting;             // where it comes from: "RENEGADE=C:\RG\, KORVEL_DRIVE_C=/srv/bbs"
  std::vector<std::string> Tried;  // the Linux paths looked at, in order
  // Why it cannot be used, in plain words, naming the paths tried.
  std::string Unopened(int systemError) const;
};
HostConfigPlace LocateHostConfig();

// Reads RENEGADE.DAT and STRING.DAT; ends the program with exit code 5 and
// the console messages when one is missing.
void LoadHostConfig(HostValues& host);
// Reads user record `userNumber` (the user word of the command line) and
// its scheme, and fills the session's user values.
void LoadHostUser(HostValues& host, int32_t userNumber);
// How many records USERS.DAT holds; -1 when it cannot be opened.
int64_t HostUserCount(const HostConfig& config);
// The host values of a BBS that hands its callers over in drop files and
// has none of these files: an empty configuration and user record, the
// built-in pause prompt and the built-in scheme's colours.
void UseBuiltInHost(HostValues& host);
inline constexpr const char* kBuiltInPausePrompt = "^5[^3Press any key to continue^5]";
inline constexpr uint8_t kBuiltInSchemeColours[10] = {7, 15, 3, 11, 10, 9, 14, 13, 12, 4};
// Sends text with the scheme's colour codes (^ and a digit) and pipe codes
// interpreted.
void SendSchemeText(const HostScheme& scheme, std::string_view text, int newlines);

}  // namespace korvel
