// Drop files as today's hosts write them: what the door takes from each
// line, the files it refuses and why, and the caller the access conditions
// then see.
#include "host/host_drop_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/session.h"
#include "fixture/drop_file_fixture.h"
#include "host/acs.h"
#include "host/host_files.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

using fixture::Door32Description;
using fixture::DoorSysDescription;

// Feeds drop file text to the parser and checks the caller that comes back, then what the session
// and the access conditions make of that caller. Most tests build a description, let the fixture
// turn it into lines, spoil or replace some of them, and parse the text without touching the disk.
// Reading from a path is tried separately, with a missing file and a real one in a scratch
// directory. The access test writes to the process-wide session and has to put it back at its end.
DropFileCaller Door32(const std::vector<std::string>& lines) {
  return ParseDropFile(DropFileKind::kDoor32, "/bbs/node1/door32.sys", fixture::DropFileText(lines));
}
// The path is a label here, since the text is passed in beside it. It comes back in line names and
// error texts, so the expected strings below must spell it exactly this way, capitals included.
DropFileCaller DoorSys(const std::vector<std::string>& lines) {
  return ParseDropFile(DropFileKind::kDoorSys, "/bbs/node1/DOOR.SYS", fixture::DropFileText(lines));
}

// Case does not matter and both kinds of slash separate folders, but the last part must match as a
// whole: a further ".old" or a closing slash gives no kind.
TEST(HostDropFileTest, TheKindIsInTheName) {
  EXPECT_EQ(DropFileKindOf("/bbs/temp/1/door32.sys"), DropFileKind::kDoor32);
  EXPECT_EQ(DropFileKindOf("C:\\BBS\\NODE1\\DOOR.SYS"), DropFileKind::kDoorSys);
  EXPECT_EQ(DropFileKindOf("Door.Sys"), DropFileKind::kDoorSys);
  EXPECT_EQ(DropFileKindOf("12"), DropFileKind::kNone);
  EXPECT_EQ(DropFileKindOf("/bbs/door32.sys.old"), DropFileKind::kNone);
  EXPECT_EQ(DropFileKindOf("/bbs/door.sys/"), DropFileKind::kNone);
}

TEST(HostDropFileTest, Door32TakesTheCallerAndTheTelnetSocket) {
  Door32Description d;
  d.LineHandle = 7;
  d.Speed = 115200;
  d.UserNumber = 42;
  d.Level = 300;
  d.MinutesLeft = 45;
  d.Node = 3;
  const DropFileCaller c = Door32(fixture::Door32Lines(d));
  // A refused file stops the test here and prints its reason, rather than a row of failures on
  // fields that were not filled.
  ASSERT_TRUE(c.Usable()) << c.Error;
  EXPECT_EQ(c.BbsName, "Harbor Lights BBS 1.0");
  EXPECT_EQ(c.UserNumber, 42);
  EXPECT_EQ(c.UserName, "Zed Caller");
  EXPECT_EQ(c.UserHandle, "Zed");
  EXPECT_EQ(c.SecurityLevel, 300);
  // DOOR32.SYS counts minutes and the caller counts seconds, so 45 becomes 2700.
  EXPECT_EQ(c.SecondsLeft, 45 * 60);
  EXPECT_EQ(c.Emulation, 1);
  EXPECT_EQ(c.NodeNumber, 3);
  EXPECT_FALSE(c.HasLastCall) << "DOOR32.SYS carries no last call";
  EXPECT_FALSE(c.PageLengthGiven) << "nor a page length";
  EXPECT_EQ(c.Port, 7);
  EXPECT_EQ(c.Speed, 115200);
  ASSERT_TRUE(c.NamesLine);
  EXPECT_EQ(c.Line.fd, 7);
  EXPECT_TRUE(c.Line.telnet);
  EXPECT_TRUE(c.Line.error.empty()) << c.Line.error;
  EXPECT_EQ(c.Line.name, "fd:7,telnet from /bbs/node1/door32.sys");
  EXPECT_TRUE(c.Notes.empty());
}

// A local line loses its handle and speed: type 0 with handle 5 and speed 38400 comes back as port
// 1 at speed 0. Port 1 also stands in for handle 0 on a remote line, while the descriptor itself
// stays 0. Emulations 3 and 4 fold into 1, and 2 passes unchanged.
TEST(HostDropFileTest, Door32LineTypesAndEmulations) {
  struct Case {
    int type, handle, speed, emulation;
    bool namesLine, telnet;
    int port, sessionSpeed, sessionEmulation;
  };
  const Case cases[] = {
      {0, 0, 0, 0, false, false, 1, 0, 0},        // local
      {0, 5, 38400, 2, false, false, 1, 0, 2},    // local, whatever the handle and speed say
      {1, 4, 9600, 1, true, false, 4, 9600, 1},   // serial: port 4, or descriptor 4
      {2, 0, 38400, 3, true, true, 1, 38400, 1},  // standard input; RIP is ANSI
      {2, 3, 57600, 4, true, true, 3, 57600, 1},  // maximum graphics is ANSI
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("type " + std::to_string(k.type) + " handle " + std::to_string(k.handle));
    Door32Description d;
    d.LineType = k.type;
    d.LineHandle = k.handle;
    d.Speed = k.speed;
    d.Emulation = k.emulation;
    const DropFileCaller c = Door32(fixture::Door32Lines(d));
    ASSERT_TRUE(c.Usable()) << c.Error;
    EXPECT_EQ(c.NamesLine, k.namesLine);
    EXPECT_EQ(c.Port, k.port);
    EXPECT_EQ(c.Speed, k.sessionSpeed);
    EXPECT_EQ(c.Emulation, k.sessionEmulation);
    // Descriptor and telnet are compared just for rows that name a line; in the local rows the
    // telnet column is not used.
    if (k.namesLine) {
      EXPECT_EQ(c.Line.fd, k.handle);
      EXPECT_EQ(c.Line.telnet, k.telnet);
    }
  }
}

TEST(HostDropFileTest, DoorSysTakesItsFiftyTwoLines) {
  DoorSysDescription d;
  d.Port = 2;
  d.Speed = 19200;
  d.Node = 4;
  d.SecondsLeft = 1234;
  d.PageLength = 24;
  d.UserNumber = 9;
  // This date goes in with dashes and a four-digit year and is expected back as 10/31/93, the one
  // form the caller keeps.
  d.LastCallDate = "10-31-1993";
  const DropFileCaller c = DoorSys(fixture::DoorSysLines(d));
  ASSERT_TRUE(c.Usable()) << c.Error;
  EXPECT_EQ(c.Port, 2);
  EXPECT_EQ(c.Speed, 19200);
  // Port 2 maps to ttyS1 because the device numbers start at 0. The expected name also says that
  // KORVEL_COM2 is not set, so the test fails in an environment that sets it.
  ASSERT_TRUE(c.NamesLine) << "COM2: is port 2, as the door's own port numbers";
  EXPECT_EQ(c.Line.line, "/dev/ttyS1");
  EXPECT_EQ(c.Line.name, "/dev/ttyS1 from /bbs/node1/DOOR.SYS (KORVEL_COM2 is not set)");
  EXPECT_EQ(c.NodeNumber, 4);
  EXPECT_EQ(c.UserName, "Zed Caller");
  EXPECT_EQ(c.UserHandle, "Zed");
  EXPECT_EQ(c.UserCity, "Port Alder");
  EXPECT_EQ(c.HomePhone, "555-0100");
  EXPECT_EQ(c.DataPhone, "555-0101");
  EXPECT_EQ(c.SecurityLevel, 50);
  EXPECT_EQ(c.TimesOn, 12);
  ASSERT_TRUE(c.HasLastCall);
  EXPECT_EQ(c.LastCallDate, "10/31/93");
  EXPECT_EQ(c.LastCallTime, "18:30");
  // DOOR.SYS already counts in seconds, so 1234 passes through unscaled, unlike the minutes of
  // DOOR32.SYS.
  EXPECT_EQ(c.SecondsLeft, 1234);
  EXPECT_EQ(c.Emulation, 1);
  EXPECT_EQ(c.PageLength, 24);
  EXPECT_TRUE(c.PageLengthGiven);
  EXPECT_EQ(c.UserNumber, 9);
  EXPECT_EQ(c.Uploads, 3);
  EXPECT_EQ(c.Downloads, 7);
  EXPECT_EQ(c.SysopName, "Mira Holt");

  // The description is reused, so its speed is still 19200; the speed 0 expected below therefore
  // comes from port 0 alone.
  d.Port = 0;
  d.Graphics = false;
  d.LastCallDate = "";
  d.PageLength = 0;
  std::vector<std::string> lines = fixture::DoorSysLines(d);
  lines[35] = "";  // no handle
  lines[44] = "";  // no time of the last call
  // Lines beyond the expected 52 are tolerated, whereas a file with fewer is refused.
  lines.push_back("a line some hosts add");
  const DropFileCaller local = DoorSys(lines);
  ASSERT_TRUE(local.Usable()) << local.Error;
  EXPECT_EQ(local.Speed, 0) << "COM0: is a local session";
  EXPECT_FALSE(local.NamesLine);
  EXPECT_EQ(local.Emulation, 0);
  EXPECT_FALSE(local.HasLastCall);
  EXPECT_EQ(local.PageLength, 25) << "a host that does not know the screen";
  EXPECT_FALSE(local.PageLengthGiven) << "the caller's window tells it";
  EXPECT_EQ(local.UserHandle, "Zed Caller") << "the name stands for a missing handle";
}

TEST(HostDropFileTest, ARemoteLineWithoutASpeedRunsAt38400AndSaysSo) {
  Door32Description d;
  // The description's own line type has to be a remote one for this, since a local session keeps
  // speed 0.
  d.Speed = 0;
  const DropFileCaller c = Door32(fixture::Door32Lines(d));
  ASSERT_TRUE(c.Usable()) << c.Error;
  EXPECT_EQ(c.Speed, 38400);
  // The count is asserted first because the next line indexes the vector, which would be out of
  // bounds if no note was made.
  ASSERT_EQ(c.Notes.size(), 1u);
  EXPECT_EQ(c.Notes[0], "Drop file line 3 gives speed 0 for a remote line: taken as 38400.");
}

TEST(HostDropFileTest, HugeTimesAreKeptAsTheLargestTheSessionTakes) {
  Door32Description d;
  std::vector<std::string> lines = fixture::Door32Lines(d);
  lines[8] = "99999999999999";
  EXPECT_EQ(Door32(lines).SecondsLeft, INT32_MAX);
}

TEST(HostDropFileTest, ShortAndNonsenseFilesAreRefusedWithTheReason) {
  struct Case {
    bool door32;
    size_t line;     // 1-based line spoilt; 0: the file cut to `keep` lines
    const char* text;
    size_t keep;
    const char* error;
  };
  const std::string door32 = "Drop file /bbs/node1/door32.sys cannot be used: ";
  const std::string doorSys = "Drop file /bbs/node1/DOOR.SYS cannot be used: ";
  const Case cases[] = {
      {true, 0, "", 10, "it has 10 lines, 11 expected."},
      {true, 0, "", 0, "it has 0 lines, 11 expected."},
      {false, 0, "", 31, "it has 31 lines, 52 expected."},
      {true, 8, "abc", 0, "line 8 (security level) is \"abc\", not a number from 0 to 65535."},
      {true, 9, "-5", 0, "line 9 (minutes left) is \"-5\", not a number of 0 or more."},
      {true, 1, "3", 0, "line 1 (line type) is \"3\", not a number from 0 to 2."},
      {true, 2, "fd3", 0, "line 2 (line handle) is \"fd3\", not a number from 0 to 100000."},
      {true, 10, "5", 0, "line 10 (emulation) is \"5\", not a number from 0 to 4."},
      {true, 11, "256", 0, "line 11 (node number) is \"256\", not a number from 0 to 255."},
      {true, 5, "", 0, "line 5 (user record number) is \"\", not a number from 0 to 2147483647."},
      {false, 1, "LPT1:", 0, "line 1 (port) is \"LPT1:\", not \"COMn:\" with a port number from 0 to 255."},
      {false, 15, "high", 0, "line 15 (security level) is \"high\", not a number from 0 to 65535."},
      {false, 17, "13/45/93", 0,
       "line 17 (date of the last call) is \"13/45/93\", not a date MM/DD/YY or MM-DD-YYYY."},
      {false, 18, "-60", 0, "line 18 (seconds left) is \"-60\", not a number of 0 or more."},
      {false, 20, "7E", 0, "line 20 (graphics) is \"7E\", not GR, NG or RIP."},
      {false, 45, "25:00", 0, "line 45 (time of the last call) is \"25:00\", not a time HH:MM."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    // Built afresh for each row, so the file holds one fault and the error can be pinned to it.
    std::vector<std::string> lines =
        k.door32 ? fixture::Door32Lines(Door32Description{}) : fixture::DoorSysLines(DoorSysDescription{});
    if (k.line == 0)
      lines.resize(k.keep);
    else
      lines[k.line - 1] = k.text;
    const DropFileCaller c = k.door32 ? Door32(lines) : DoorSys(lines);
    EXPECT_EQ(c.Fault, DropFileFault::kUnusable);
    // The whole sentence is compared, so a change to the wording, the quoted value or the line
    // number in the parser has to be made in the table too.
    EXPECT_EQ(c.Error, (k.door32 ? door32 : doorSys) + k.error);
  }
}

TEST(HostDropFileTest, AMissingFileSaysSo) {
  const DropFileCaller c = ReadDropFile("/nonexistent-korvel-dir/DOOR32.SYS");
  EXPECT_EQ(c.Fault, DropFileFault::kMissing);
  EXPECT_EQ(c.Error, "Unable to open drop file /nonexistent-korvel-dir/DOOR32.SYS (No such file or directory).");

  const testing::ScratchDir dir("drop");
  const std::string path = dir.Path() + "/DOOR32.SYS";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string text = fixture::DropFileText(fixture::Door32Lines(Door32Description{}));
  std::fwrite(text.data(), 1, text.size(), f);
  // Closing writes out what stdio still buffers; read any earlier, the file could look empty or
  // cut short.
  std::fclose(f);
  const DropFileCaller read = ReadDropFile(path);
  EXPECT_TRUE(read.Usable()) << read.Error;
  // ReadDropFile gets just a path, so unlike in the helpers above the kind has to be worked out on
  // the way.
  EXPECT_EQ(read.Kind, DropFileKind::kDoor32);
  EXPECT_EQ(read.UserName, "Zed Caller");
}

// The access conditions see the drop file's level, emulation, time, node
// and user number; every field no drop file carries is empty, as for
// EXPORT's non-specific user.
TEST(HostDropFileTest, AccessConditionsReadWhatTheDropFileCarries) {
  Door32Description d;
  d.Level = 300;
  d.UserNumber = 42;
  d.MinutesLeft = 30;
  HostValues host;
  UseDropFileCaller(Door32(fixture::Door32Lines(d)), host.User);
  Session& s = Sess();
  // Node and speed are put on the session by hand once the caller has been taken over, so they are
  // in place when the N1 and B96 rows are judged.
  s.NodeNumber = 1;
  s.ComSpeed = 38400;
  EXPECT_EQ(s.Caller.SecurityLevel, 300);
  EXPECT_EQ(s.Caller.UserName, "Zed Caller");
  EXPECT_EQ(s.Caller.BbsName, "Harbor Lights BBS 1.0");
  struct Case {
    const char* condition;
    bool expected;
  };
  // The limits are inclusive: 30 minutes left pass T30 and fail T31. The level is capped for the
  // conditions alone, as the session above still holds 300. A leading ! turns the answer round,
  // which is why FA and !FA differ.
  const Case cases[] = {
      {"S255", true},  {"S256", false},  // above 255 a level counts as 255
      {"EA", true},    {"EN", false},    {"EV", false}, {"T30", true}, {"T31", false},
      {"U42", true},   {"U1", false},    {"N1", true},  {"B96", true},
      {"D0", true},    {"D1", false},    {"P1", false}, {"FA", false}, {"!FA", true},
      {"GA", false},   {"JJ", false},    {"ZZ", false}, {"MM", true},
  };
  for (const Case& k : cases) EXPECT_EQ(AcsAllows(host, 42, k.condition), k.expected) << k.condition;

  d.Emulation = 2;
  // Taking over a second caller must replace the first one's emulation in the same record; if it
  // were merely added, EA would still hold below.
  UseDropFileCaller(Door32(fixture::Door32Lines(d)), host.User);
  EXPECT_TRUE(AcsAllows(host, 42, "EV"));
  EXPECT_FALSE(AcsAllows(host, 42, "EA"));
  // The session is shared by the whole process, so it is reset to keep this caller out of tests
  // that run later.
  Sess() = Session{};
}

TEST(HostDropFileTest, TheBuiltInHostHasAPausePromptAndScheme) {
  HostValues host;
  // Filling the record with ones gives the empty log directory below a meaning: it shows that the
  // old bytes were replaced.
  host.Config.bytes.assign(HostConfig::kSize, 1);  // whatever was there goes
  UseBuiltInHost(host);
  EXPECT_EQ(host.Strings.PausePrompt(), kBuiltInPausePrompt);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(host.Scheme.Colour(n), kBuiltInSchemeColours[n]);
  // The scheme holds colours 0 to 9 here, and number 10, the first one past them, reads as 7.
  EXPECT_EQ(host.Scheme.Colour(10), 7);
  EXPECT_EQ(host.Config.LogDir(), "");
}

}  // namespace
}  // namespace korvel
