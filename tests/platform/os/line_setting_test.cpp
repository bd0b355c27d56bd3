#include "platform/os/line_setting.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace korvel::platform {
namespace {

TEST(LineSettingTest, DeviceOrDescriptorThenOptionWords) {
  struct Case {
    const char* value;
    const char* line;
    int fd;
    bool telnet;
    Charset charset;
    bool usable;
  };
  const Case cases[] = {
      {"/dev/ttyS0", "/dev/ttyS0", -1, false, Charset::kCp437, true},
      {"fd:0,telnet", "fd:0", 0, true, Charset::kCp437, true},
      {"fd:3,utf8", "fd:3", 3, false, Charset::kUtf8, true},
      {"fd:0,telnet,auto", "fd:0", 0, true, Charset::kAuto, true},
      {"fd:0,auto,telnet,cp437", "fd:0", 0, true, Charset::kCp437, true},  // the last character set counts
      {"fd:0,telent", "fd:0", 0, false, Charset::kCp437, false},
      {"fd:0,", "fd:0", 0, false, Charset::kCp437, false},
      {"fd:x", "fd:x", -1, false, Charset::kCp437, false},
      {",telnet", "", -1, true, Charset::kCp437, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const LineSetting s = ParseLineSetting("KORVEL_COM1", c.value);
    EXPECT_EQ(s.name, std::string("KORVEL_COM1=") + c.value);
    EXPECT_EQ(s.line, c.line);
    EXPECT_EQ(s.fd, c.fd);
    EXPECT_EQ(s.telnet, c.telnet);
    EXPECT_EQ(s.charset, c.charset);
    EXPECT_EQ(s.error.empty(), c.usable) << s.error;
  }
  EXPECT_EQ(ParseLineSetting("KORVEL_COM1", "fd:0,telent").error,
            "unknown option \"telent\" (known: telnet, cp437, utf8, auto)");
}

// KORVEL_LINE_OPTIONS adds its words to what the drop file says of its
// line, as KORVEL_COM<n> would have them after the line.
TEST(LineSettingTest, LineOptionsAddToADropFilesLine) {
  struct Case {
    const char* line;
    const char* options;
    bool telnet;
    Charset charset;
    const char* error;
  };
  const Case cases[] = {
      {"fd:5,telnet", "utf8", true, Charset::kUtf8, ""},
      {"fd:5,telnet", "auto", true, Charset::kAuto, ""},
      {"fd:4", "telnet,utf8", true, Charset::kUtf8, ""},
      {"/dev/ttyS0", "cp437", false, Charset::kCp437, ""},
      {"fd:5,telnet", "utf9", true, Charset::kCp437, "unknown option \"utf9\" (known: telnet, cp437, utf8, auto)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.options);
    LineSetting dropped = ParseLineSetting("", c.line);
    dropped.name = std::string(c.line) + " from /bbs/door32.sys";
    const LineSetting s = WithLineOptions(dropped, c.options);
    EXPECT_EQ(s.line, dropped.line);
    EXPECT_EQ(s.fd, dropped.fd);
    EXPECT_EQ(s.telnet, c.telnet);
    EXPECT_EQ(s.charset, c.charset);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.name, std::string(c.line) + " from /bbs/door32.sys, KORVEL_LINE_OPTIONS=" + c.options);
  }
}

TEST(LineSettingTest, AnUnsetPortIsItsSerialDevice) {
  unsetenv("KORVEL_COM7");
  const LineSetting s = LineSettingOf(7);
  EXPECT_EQ(s.line, "/dev/ttyS6");
  EXPECT_EQ(s.name, "/dev/ttyS6 (KORVEL_COM7 is not set)");
  setenv("KORVEL_COM7", "fd:5,utf8", 1);
  EXPECT_EQ(LineSettingOf(7).charset, Charset::kUtf8);
  unsetenv("KORVEL_COM7");
}

// A socket handed over as fd:0 is also the door's standard output when the
// host put it there too: the same file, whatever the descriptor.
TEST(LineSettingTest, TheCallersLineIsKnownByItsFileNotItsNumber) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int copy = dup(sv[0]);
  setenv("KORVEL_COM5", ("fd:" + std::to_string(sv[0]) + ",telnet").c_str(), 1);
  EXPECT_TRUE(IsNamedCallerLine(sv[0]));
  EXPECT_TRUE(IsNamedCallerLine(copy));
  EXPECT_FALSE(IsNamedCallerLine(sv[1])) << "the other end is another file";
  setenv("KORVEL_COM5", "/dev/null", 1);
  EXPECT_FALSE(IsNamedCallerLine(copy));
  unsetenv("KORVEL_COM5");
  close(copy);
  close(sv[0]);
  close(sv[1]);
}

// A drop file's line is its port's line while the environment names none
// for the port, and console text keeps off it just the same.
TEST(LineSettingTest, ADropFilesLineIsItsPortsDefault) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int copy = dup(sv[0]);
  unsetenv("KORVEL_COM6");
  LineSetting dropped = ParseLineSetting("KORVEL_COM6", "fd:" + std::to_string(sv[0]) + ",telnet");
  dropped.name = "DOOR32.SYS line 2";
  SetDefaultLine(6, dropped);
  EXPECT_EQ(LineSettingOf(6).name, "DOOR32.SYS line 2");
  EXPECT_TRUE(LineSettingOf(6).telnet);
  EXPECT_EQ(LineSettingOf(7).line, "/dev/ttyS6") << "other ports keep theirs";
  EXPECT_TRUE(IsNamedCallerLine(copy));
  EXPECT_FALSE(IsNamedCallerLine(sv[1]));

  setenv("KORVEL_COM6", "/dev/null", 1);
  EXPECT_EQ(LineSettingOf(6).line, "/dev/null") << "the environment still names the port's line";
  EXPECT_FALSE(IsNamedCallerLine(copy));
  unsetenv("KORVEL_COM6");
  SetDefaultLine(6, ParseLineSetting("KORVEL_COM6", "/dev/ttyS5"));
  close(copy);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
}  // namespace korvel::platform
