/*
 * Turns a KORVEL_COM variable into a LineSetting and tells whether an open descriptor is one of
 * the lines named that way. LineSettingOf looks up one port and falls back to a serial device;
 * IsNamedCallerLine runs the matching environment entries through the same parser and compares
 * devices or inodes. Parsing always yields a setting, with the first problem found kept in its
 * error text.
 */
#include "platform/line_setting.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace korvel::platform {

namespace {

constexpr std::string_view kPrefix = "KORVEL_COM";

// N of "fd:N"; -1 when the text is not of that form.
int ParseFd(std::string_view text) {
  if (text.substr(0, 3) != "fd:" || text.size() == 3) return -1;
  int value = 0;
  for (char c : text.substr(3)) {
    // Tested before the multiplication, so value is at most 100000 there and 1000009 after it, far
    // from overflowing an int.
    if (c < '0' || c > '9' || value > 100000) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The device behind a terminal descriptor; /dev/tty is a device of its own,
// and the kernel tells which terminal it stands for.
bool TerminalDevice(int fd, const struct stat& st, dev_t& device) {
  if (!S_ISCHR(st.st_mode)) return false;
  unsigned int encoded = 0;
  if (ioctl(fd, TIOCGDEV, &encoded) == 0) {
    // The low byte is the low part of the minor number, bits 8-19 are the major and the bits above
    // are the rest of the minor: 0x8803 gives major 136, minor 3, which is /dev/pts/3.
    device = makedev((encoded >> 8) & 0xFFF, (encoded & 0xFF) | ((encoded >> 12) & 0xFFF00));
  } else {
    device = st.st_rdev;
  }
  return true;
}

}  // namespace

LineSetting ParseLineSetting(std::string_view variable, std::string_view value) {
  LineSetting s;
  s.name = std::string(variable) + "=" + std::string(value);
  const size_t comma = value.find(',');
  s.line = std::string(value.substr(0, comma));
  std::string_view words = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  // comma does not change in the loop, which ends at the break after the last word. A trailing
  // comma leaves an empty word, reported as an unknown option.
  while (comma != std::string_view::npos) {
    const size_t next = words.find(',');
    const std::string_view word = words.substr(0, next);
    if (word == "telnet") {
      s.telnet = true;
    } else if (word == "cp437") {
      s.charset = Charset::kCp437;
    } else if (word == "utf8") {
      s.charset = Charset::kUtf8;
    } else if (word == "auto") {
      s.charset = Charset::kAuto;
    } else if (s.error.empty()) {
      s.error = "unknown option \"" + std::string(word) + "\" (known: telnet, cp437, utf8, auto)";
    }
    if (next == std::string_view::npos) break;
    words.remove_prefix(next + 1);
  }
  if (s.line.rfind("fd:", 0) == 0) {
    s.fd = ParseFd(s.line);
    if (s.fd < 0 && s.error.empty()) s.error = "\"" + s.line + "\" is not fd: and a descriptor number";
  } else if (s.line.empty() && s.error.empty()) {
    s.error = "no device or descriptor named";
  }
  return s;
}

LineSetting LineSettingOf(int port) {
  // Ports count from 1: port 0 reads KORVEL_COM1 and falls back to /dev/ttyS0.
  if (port < 1) port = 1;
  const std::string variable = std::string(kPrefix) + std::to_string(port);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0')
    return ParseLineSetting(variable, value);
  LineSetting s = ParseLineSetting(variable, "/dev/ttyS" + std::to_string(port - 1));
  // Replaces the name the parser built, which would read as if the variable had been set.
  s.name = s.line + " (" + variable + " is not set)";
  return s;
}

bool IsNamedCallerLine(int fd) {
  struct stat mine{};
  if (fstat(fd, &mine) != 0) return false;
  dev_t myDevice = 0;
  const bool terminal = TerminalDevice(fd, mine, myDevice);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (entry.substr(0, kPrefix.size()) != kPrefix || eq == std::string_view::npos) continue;
    // The error text is not looked at here, so a line with a misspelt option still counts as
    // named.
    const LineSetting s = ParseLineSetting(entry.substr(0, eq), entry.substr(eq + 1));
    struct stat line{};
    if (s.fd >= 0) {
      if (s.fd == fd) return true;
      if (fstat(s.fd, &line) != 0) continue;
    } else if (s.line.empty() || stat(s.line.c_str(), &line) != 0) {
      continue;
    }
    // Terminals are compared by device number, so different paths to one terminal match; anything
    // else, such as a pipe or socket, is compared by file system and inode.
    if (terminal) {
      dev_t lineDevice = line.st_rdev;
      const bool lineTerminal = s.fd >= 0 ? TerminalDevice(s.fd, line, lineDevice) : S_ISCHR(line.st_mode);
      if (lineTerminal && lineDevice == myDevice) return true;
    } else if (line.st_dev == mine.st_dev && line.st_ino == mine.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace korvel::platform
