#include "platform/os/line_setting.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

extern char** environ;

namespace korvel::platform {

namespace {

constexpr std::string_view kPrefix = "KORVEL_COM";

// The line a drop file named, and its port; port 0 while there is none.
struct DefaultLine {
  int port = 0;
  LineSetting setting;
};

DefaultLine& Default() {
  static DefaultLine line;
  return line;
}

std::string VariableOf(int port) { return std::string(kPrefix) + std::to_string(port); }

// N of "fd:N"; -1 when the text is not of that form.
int ParseFd(std::string_view text) {
  if (text.substr(0, 3) != "fd:" || text.size() == 3) return -1;
  int value = 0;
  for (char c : text.substr(3)) {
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
    device = makedev((encoded >> 8) & 0xFFF, (encoded & 0xFF) | ((encoded >> 12) & 0xFFF00));
  } else {
    device = st.st_rdev;
  }
  return true;
}

// Option words separated by commas ("telnet,utf8") into the setting; the
// first unknown one is its error.
void TakeOptionWords(LineSetting& s, std::string_view words) {
  for (;;) {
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
    if (next == std::string_view::npos) return;
    words.remove_prefix(next + 1);
  }
}

}  // namespace

LineSetting ParseLineSetting(std::string_view variable, std::string_view value) {
  LineSetting s;
  s.name = std::string(variable) + "=" + std::string(value);
  const size_t comma = value.find(',');
  s.line = std::string(value.substr(0, comma));
  if (comma != std::string_view::npos) TakeOptionWords(s, value.substr(comma + 1));
  if (s.line.rfind("fd:", 0) == 0) {
    s.fd = ParseFd(s.line);
    if (s.fd < 0 && s.error.empty()) s.error = "\"" + s.line + "\" is not fd: and a descriptor number";
  } else if (s.line.empty() && s.error.empty()) {
    s.error = "no device or descriptor named";
  }
  return s;
}

LineSetting LineSettingOf(int port) {
  if (port < 1) port = 1;
  const std::string variable = VariableOf(port);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0')
    return ParseLineSetting(variable, value);
  if (Default().port == port) return Default().setting;
  LineSetting s = ParseLineSetting(variable, "/dev/ttyS" + std::to_string(port - 1));
  s.name = s.line + " (" + variable + " is not set)";
  return s;
}

LineSetting WithLineOptions(LineSetting line, std::string_view options) {
  line.name += ", KORVEL_LINE_OPTIONS=" + std::string(options);
  TakeOptionWords(line, options);
  return line;
}

void SetDefaultLine(int port, LineSetting setting) {
  Default().port = port < 1 ? 1 : port;
  Default().setting = std::move(setting);
}

bool IsNamedCallerLine(int fd) {
  struct stat mine{};
  if (fstat(fd, &mine) != 0) return false;
  dev_t myDevice = 0;
  const bool terminal = TerminalDevice(fd, mine, myDevice);
  // Whether the setting's line is the descriptor's file.
  auto isLine = [&](const LineSetting& s) {
    struct stat line{};
    if (s.fd >= 0) {
      if (s.fd == fd) return true;
      if (fstat(s.fd, &line) != 0) return false;
    } else if (s.line.empty() || stat(s.line.c_str(), &line) != 0) {
      return false;
    }
    if (terminal) {
      dev_t lineDevice = line.st_rdev;
      const bool lineTerminal = s.fd >= 0 ? TerminalDevice(s.fd, line, lineDevice) : S_ISCHR(line.st_mode);
      return lineTerminal && lineDevice == myDevice;
    }
    return line.st_dev == mine.st_dev && line.st_ino == mine.st_ino;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (entry.substr(0, kPrefix.size()) != kPrefix || eq == std::string_view::npos) continue;
    if (isLine(ParseLineSetting(entry.substr(0, eq), entry.substr(eq + 1)))) return true;
  }
  // The drop file's line counts while the environment does not name
  // another for its port.
  const DefaultLine& named = Default();
  if (named.port == 0) return false;
  const char* value = std::getenv(VariableOf(named.port).c_str());
  return (value == nullptr || *value == '\0') && isLine(named.setting);
}

}  // namespace korvel::platform
