// The door under a host that starts it with a drop file and keeps no
// Renegade files: READ and LIBRARY from DOOR32.SYS with the telnet socket on
// line 2 and from a 52-line DOOR.SYS, the caller's read marks, ADD and EDIT
// for a drop-file SysOp, EXPORT and PACK, and drop files the door refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_items.h"
#include "e2e/e2e_script.h"
#include "fixture/drop_file_fixture.h"
#include "store/seal.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/tcp_caller.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kPause = "Press any key to continue";  // the built-in pause prompt
const std::string kNoNews = "There are no unread news bulletins available.";
const std::string kEndPrompt = "(R)eread <CR>Next [\xFE] ";

class DropFileE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs_.NoHostFiles = true;
    // The installation item is read once and pauses ten seconds; a caller
    // without a read mark would be shown it. It has expired by now.
    bbs_.PrimeStore();
    const RunResult pack = bbs_.Run({"PACK"});
    ASSERT_EQ(pack.ExitCode, 0) << pack.Out << pack.Err;
    ASSERT_EQ(bbs_.ReadProgramFile("KORVEL.IDX"), "");
  }

  // Writes the drop file of a node; returns its path.
  std::string WriteDropFile(const std::string& name, const std::vector<std::string>& lines, int node = 1) {
    const std::string dir = bbs_.Root() + "/node" + std::to_string(node);
    fs::create_directories(dir);
    WriteFileBytes(dir + "/" + name, fixture::DropFileText(lines));
    return dir + "/" + name;
  }
  // DOOR32.SYS for a telnet caller on descriptor 3, as the door gets it.
  std::string Door32(fixture::Door32Description d = {}, int node = 1) {
    d.Node = node;
    return WriteDropFile("door32.sys", fixture::Door32Lines(d), node);
  }

  void Post(const std::string& title, const std::string& when, std::vector<std::string> options = {}) {
    PostItem(bbs_, title, "Body of " + title + "\r\n", std::move(options), when);
  }

  // The door for a caller whose line the drop file names (a telnet socket).
  std::unique_ptr<DoorProcess> Start(const std::vector<std::string>& args, LineKind line = LineKind::kTelnet,
                                     bool lineFromDropFile = true) {
    auto door = std::make_unique<DoorProcess>(bbs_, args, line);
    if (lineFromDropFile) door->LineFromDropFile();
    EXPECT_TRUE(door->Start()) << door->Error();
    return door;
  }

  // READ through to its end, every item answered at its end prompt; the
  // titles shown.
  std::string ReadAll(const std::string& dropFile) {
    auto door = Start({"READ", dropFile});
    std::string titles;
    const std::vector<std::string> waits = {kPause, kEndPrompt, kNoNews};
    for (;;) {
      const size_t from = door->Mark();
      const int which = WaitForFirstOf(*door, waits);
      if (which < 0) {
        EXPECT_TRUE(door->SawEof()) << Visible(door->Since(from));
        break;
      }
      const std::string shown = door->Bytes().substr(from, door->Mark() - waits[which].size() - from);
      for (size_t t = shown.find("Body of "); t != std::string::npos; t = shown.find("Body of ", t + 1))
        titles += (titles.empty() ? "" : ", ") + shown.substr(t + 8, shown.find('\r', t) - t - 8);
      if (waits[which] == kNoNews) break;
      door->Send(waits[which] == kPause ? " " : "\r");
    }
    EXPECT_EQ(door->WaitExit(), 0);
    return titles;
  }

  std::string Marks() const { return bbs_.ReadProgramFile("KORVEL.MRK"); }

  // Whether the list line of the item after `from` in the bytes marks it
  // new: a "*" between its title and its date.
  static bool ListedAsNew(const std::string& bytes, size_t from, const std::string& title, const std::string& date) {
    const size_t at = bytes.find(title, from);
    const size_t end = at == std::string::npos ? at : bytes.find(date, at);
    EXPECT_NE(end, std::string::npos) << title << " in\n" << Visible(bytes.substr(from));
    return end != std::string::npos && bytes.substr(at, end - at).find('*') != std::string::npos;
  }

  TempBbs bbs_;
};

// DOOR32.SYS names the socket on line 2: the door speaks telnet on it, takes
// the caller's values from the file and the host's from its own built-in
// defaults, and keeps the caller's read mark itself.
TEST_F(DropFileE2E, ReadFromDoor32ShowsEachItemOnceThenOnlyWhatIsPostedAfter) {
  Post("Old news", kBeforeLastCall);
  Post("Morning news", "1993-11-06 09:00:00");
  Post("Sysop news", "1993-11-06 09:00:00", {"/S:s255"});
  const std::string drop = Door32();

  auto door = Start({"READ", drop, "/N"});
  // The telnet negotiation comes first, then the title screen with the
  // built-in pause prompt in the built-in scheme's colours.
  ASSERT_TRUE(door->WaitFor("[" + Sgr("1;36;40") + kPause + Sgr("1;34;40") + "]")) << Visible(door->Bytes());
  EXPECT_NE(door->Wire().find("\xFF\xFB\x01"), std::string::npos) << "IAC WILL ECHO";
  door->Send(" ");
  AnswerOn(*door, kEndPrompt, "\r");
  AnswerOn(*door, kEndPrompt, "\r");
  EXPECT_EQ(door->WaitExit(), 0);
  EXPECT_NE(door->Bytes().find("Body of Old news"), std::string::npos) << "no mark yet: everything is new";
  EXPECT_NE(door->Bytes().find("Body of Morning news"), std::string::npos);
  EXPECT_EQ(door->Bytes().find("Sysop news"), std::string::npos) << "level 50 fails s255";
  EXPECT_NE(door->Bytes().find("Read Once"), std::string::npos) << "/N after the drop file is an option";
  EXPECT_EQ(Marks(), "0000000001 11/06/93 10:00 Harbor Lights BBS 1.0" + Spaces(15) + "\r\n");
  const std::string log = bbs_.Log();
  EXPECT_NE(log.find("KORVEL v3.01 (Node 1)"), std::string::npos) << log;
  EXPECT_NE(log.find("  Drop file: " + drop + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  User: Zed Caller (Zed)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Read: 2\r\n"), std::string::npos) << log;

  bbs_.Now = "1993-11-06 10:20:00";
  EXPECT_EQ(ReadAll(drop), "") << "a second READ has nothing new";
  Post("Late news", "1993-11-06 10:30:00");
  bbs_.Now = "1993-11-06 11:00:00";
  EXPECT_EQ(ReadAll(drop), "Late news");
  EXPECT_EQ(Marks(), "0000000001 11/06/93 11:00 Harbor Lights BBS 1.0" + Spaces(15) + "\r\n");
}

// A caller who drops before READ's end leaves his mark where it was: what
// he may not have seen is new at his next call.
TEST_F(DropFileE2E, ADroppedCallersMarkIsNotMovedOn) {
  Post("Morning news", "1993-11-06 09:00:00");
  const std::string drop = Door32();
  EXPECT_EQ(ReadAll(drop), "Morning news");
  const std::string marks = Marks();
  ASSERT_FALSE(marks.empty());

  Post("Late news", "1993-11-06 10:30:00");
  bbs_.Now = "1993-11-06 11:00:00";
  auto door = Start({"READ", drop});
  AnswerOn(*door, kPause, " ");
  ExpectOn(*door, "Body of Late news");
  ExpectOn(*door, kEndPrompt);
  door->CloseCaller();
  EXPECT_EQ(door->WaitExit(), 0);
  EXPECT_EQ(Marks(), marks);
  EXPECT_NE(bbs_.Log().find("Ended: carrier lost."), std::string::npos) << bbs_.Log();
  bbs_.Now = "1993-11-06 11:10:00";
  EXPECT_EQ(ReadAll(drop), "Late news");
}

// Two nodes' callers end READ at the same moment: both marks land.
TEST_F(DropFileE2E, TwoNodesMovingTheirMarksAtOnceBothLand) {
  Post("Morning news", "1993-11-06 09:00:00");
  fixture::Door32Description first, second;
  second.UserNumber = 2;
  second.RealName = "Ava Tarr";
  second.Alias = "Ava";
  auto a = Start({"READ", Door32(first, 1)});
  auto b = Start({"READ", Door32(second, 2)});
  for (DoorProcess* door : {a.get(), b.get()}) AnswerOn(*door, kPause, " ");
  for (DoorProcess* door : {a.get(), b.get()}) ExpectOn(*door, kEndPrompt);
  a->Send("\r");
  b->Send("\r");
  EXPECT_EQ(a->WaitExit(), 0);
  EXPECT_EQ(b->WaitExit(), 0);
  const std::string marks = Marks();
  ASSERT_EQ(marks.size(), 128u) << marks;
  EXPECT_NE(marks.find("0000000001 11/06/93 10:00 Harbor Lights"), std::string::npos) << marks;
  EXPECT_NE(marks.find("0000000002 11/06/93 10:00 Harbor Lights"), std::string::npos) << marks;
}

// LIBRARY over loopback TCP with DOOR32.SYS naming the connection itself,
// descriptor 0, which is also the door's standard output: the console's
// text goes to standard error, never to the caller.
TEST_F(DropFileE2E, LibraryFromDoor32OnTheConnectionItself) {
  Post("Morning news", "1993-11-06 09:00:00");
  fixture::Door32Description d;
  d.LineHandle = 0;
  const std::string drop = Door32(d);
  LoopbackListener listener;
  TcpCaller caller(true, false);
  Background door;
  const int conn = ConnectCaller(listener, caller);
  ASSERT_GE(conn, 0);
  ASSERT_TRUE(StartDoorOnConnection(door, bbs_, {"LIBRARY", drop}, "", conn));
  ASSERT_TRUE(caller.WaitFor(kPause)) << Visible(caller.Data());
  caller.Send(" ");
  const size_t list = caller.Mark();
  ASSERT_TRUE(caller.WaitFor("(#0-0,CR=Unread,Q=Quit): ")) << Visible(caller.Data());
  EXPECT_TRUE(ListedAsNew(caller.Data(), list, "Morning news", "11/06/93")) << "everything is new without a mark";
  caller.Send("\r");  // the next new item
  ASSERT_TRUE(caller.WaitFor("Body of Morning news")) << Visible(caller.Data());
  ASSERT_TRUE(caller.WaitFor(kPause)) << Visible(caller.Data());
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor("(#0-0,CR=Unread,Q=Quit): ")) << Visible(caller.Data());
  caller.Send("Q\r");
  EXPECT_TRUE(caller.WaitEof());
  EXPECT_EQ(door.Wait(), 0);
  // The banner's bullet, in CP437 or in UTF-8 as the console writes it.
  for (const char* banner : {"KORVEL v3.01 \xF9", "KORVEL v3.01 \xE2\x88\x99"})
    EXPECT_EQ(caller.Data().find(banner), std::string::npos) << "no banner for the caller";
  const std::string err = ReadFileBytes(bbs_.Root() + "/door.err");
  EXPECT_NE(err.find("News Manager and Display Door"), std::string::npos) << err;
  EXPECT_EQ(Marks(), "") << "only READ moves the mark";
}

// KORVEL_LINE_OPTIONS gives the line a drop file names its character set,
// whatever descriptor the host hands it over on; a KORVEL_COM<n> that names
// the line's port still wins.
TEST_F(DropFileE2E, LineOptionsGiveTheDropFilesLineItsCharacterSet) {
  Post("Morning news", "1993-11-06 09:00:00");  // READ shows its title screen first
  fixture::Door32Description d;
  d.LineHandle = 5;
  const std::string drop = Door32(d);
  bbs_.SetEnv("KORVEL_LINE_OPTIONS", "utf8");
  const std::string boxUtf8 = "\u2554\u2557", boxPc = "\xC9\xBB";  // the title's logo
  auto titleOf = [&]() {
    auto door = std::make_unique<DoorProcess>(bbs_, std::vector<std::string>{"READ", drop}, LineKind::kTelnet);
    door->LineFromDropFile();
    door->SetLineDescriptor(5);
    EXPECT_TRUE(door->Start()) << door->Error();
    EXPECT_TRUE(door->WaitFor(kPause)) << Visible(door->Bytes());
    door->CloseCaller();
    EXPECT_EQ(door->WaitExit(), 0);
    return door->Bytes();
  };
  std::string title = titleOf();
  EXPECT_NE(title.find(boxUtf8), std::string::npos) << Visible(title);
  EXPECT_EQ(title.find(boxPc), std::string::npos) << Visible(title);

  bbs_.SetEnv("KORVEL_COM5", "fd:5,telnet");
  title = titleOf();
  EXPECT_NE(title.find(boxPc), std::string::npos) << Visible(title);
  EXPECT_EQ(title.find(boxUtf8), std::string::npos) << Visible(title);
}

// A DOOR32.SYS refused for a later line still names the connection on
// line 2: the reason goes to standard error, nothing to the caller.
TEST_F(DropFileE2E, ARefusedFileOnTheConnectionSaysWhyOffIt) {
  fixture::Door32Description d;
  d.LineHandle = 0;
  std::vector<std::string> lines = fixture::Door32Lines(d);
  lines[7] = "abc";
  const std::string drop = WriteDropFile("door32.sys", lines);
  LoopbackListener listener;
  TcpCaller caller(true, false);
  Background door;
  const int conn = ConnectCaller(listener, caller);
  ASSERT_GE(conn, 0);
  ASSERT_TRUE(StartDoorOnConnection(door, bbs_, {"READ", drop}, "", conn));
  EXPECT_EQ(door.Wait(), 9);
  EXPECT_TRUE(caller.WaitEof());
  EXPECT_EQ(caller.Data(), "");
  const std::string err = ReadFileBytes(bbs_.Root() + "/door.err");
  EXPECT_NE(err.find("line 8 (security level) is \"abc\""), std::string::npos) << err;
}

// DOOR.SYS names port 1 (COM1:), whose line KORVEL_COM1 gives; its own date
// and time of the last call count until the read mark is later.
TEST_F(DropFileE2E, LibraryAndReadFromA52LineDoorSys) {
  Post("Early news", "1993-11-01 12:00:00");
  Post("Evening news", "1993-11-01 19:00:00");
  fixture::DoorSysDescription d;  // last call 11/01/93 at 18:30
  d.Alias = "Zeddy";
  const std::string drop = WriteDropFile("DOOR.SYS", fixture::DoorSysLines(d));

  auto library = [&](bool eveningIsNew) {
    auto door = Start({"LIBRARY", drop}, LineKind::kSocket, false);
    AnswerOn(*door, kPause, " ");
    const size_t list = door->Mark();
    AnswerOn(*door, "(#0-1,CR=Unread,Q=Quit): ", "Q\r");
    EXPECT_EQ(door->WaitExit(), 0);
    EXPECT_FALSE(ListedAsNew(door->Bytes(), list, "Early news", "11/01/93"));
    EXPECT_EQ(ListedAsNew(door->Bytes(), list, "Evening news", "11/01/93"), eveningIsNew);
  };
  library(true);

  auto door = Start({"READ", drop}, LineKind::kSocket, false);
  AnswerOn(*door, kPause, " ");
  ExpectOn(*door, "Body of Evening news");
  AnswerOn(*door, kEndPrompt, "\r");
  EXPECT_EQ(door->WaitExit(), 0);
  EXPECT_EQ(door->Bytes().find("Body of Early news"), std::string::npos) << "before the host's last call";
  EXPECT_NE(bbs_.Log().find("  User: Zed Caller (Zeddy)\r\n"), std::string::npos) << bbs_.Log();

  library(false);  // the mark of READ at 11/06/93 10:00 is later than the host's date
}

// ADD from a drop file: the SysOp-only import is offered from the level
// KORVEL_SYSOP_LEVEL names, 255 without it, and the item is saved under the
// caller's handle.
struct SysopCase {
  int32_t level;
  const char* setting;  // KORVEL_SYSOP_LEVEL, "" unset
  bool imports;
};
void PrintTo(const SysopCase& c, std::ostream* os) {
  *os << "level " << c.level << " setting \"" << c.setting << "\"";
}

class DropFileSysop : public DropFileE2E, public ::testing::WithParamInterface<SysopCase> {};

TEST_P(DropFileSysop, AddForADropFileSysop) {
  const SysopCase& c = GetParam();
  bbs_.WriteProgramFile("IMPORT.TXT", "imported line\r\n");
  const size_t before = IndexRecords(bbs_).size();
  bbs_.SetEnv("KORVEL_SYSOP_LEVEL", c.setting);
  fixture::Door32Description d;
  d.Level = c.level;
  d.RealName = "Mira Holt";
  d.Alias = "Mira";
  std::vector<std::string> args{"ADD", Door32(d)};
  args.insert(args.end(), kQuiet.begin(), kQuiet.end());
  auto door = Start(args);
  AnswerOn(*door, kPause, " ");
  ExpectOn(*door, " lines." + CRLF);
  EditorCommandOn(*door, 'T');
  if (c.imports) {
    AnswerOn(*door, "Enter file (text) to import : ", "\x18import.txt\r");
    ExpectOn(*door, "imported line");
  }
  door->Send("typed line\r");
  SaveAndEndOn(*door);
  if (!c.imports) {
    EXPECT_EQ(door->Bytes().find("Enter file (text) to import"), std::string::npos);
  }
  const std::vector<NewsIndexRecord> records = IndexRecords(bbs_);
  ASSERT_EQ(records.size(), before + 1);
  EXPECT_EQ(records.back().Title(), "Typed news");
  EXPECT_EQ(records.back().Author(), "Mira");
  EXPECT_TRUE(CheckSeal(records.back()));
  EXPECT_EQ(ItemText(bbs_, records.back()), std::string(c.imports ? "imported line\r\n" : "") + "typed line\r\n");
}

INSTANTIATE_TEST_SUITE_P(Levels, DropFileSysop,
                         ::testing::Values(SysopCase{100, "100", true}, SysopCase{254, "", false},
                                           SysopCase{255, "", true}),
                         [](const ::testing::TestParamInfo<SysopCase>& p) {
                           return "Level" + std::to_string(p.param.level) +
                                  (*p.param.setting != '\0' ? "Set" + CaseName(p.param.setting) : "");
                         });

// EDIT from a DOOR.SYS: an item's title changed and written back sealed.
TEST_F(DropFileE2E, EditForADropFileSysop) {
  Post("Harbor news", kToday);
  fixture::DoorSysDescription d;
  d.Level = 255;
  const std::string drop = WriteDropFile("DOOR.SYS", fixture::DoorSysLines(d));
  auto door = Start({"EDIT", drop}, LineKind::kSocket, false);
  AnswerOn(*door, kPause, " ");
  AnswerOn(*door, "Editing Mode (#0-0,Q=Quit,P=Position): ", "0\r");
  AnswerOn(*door, kPause, " ");
  AnswerOn(*door, "Modify setting (Q=Quit)?: ", "1");
  AnswerOn(*door, "Title of news bulletin: ", "\x18Harbour news\r");
  AnswerOn(*door, "Modify setting (Q=Quit)?: ", "Q");
  AnswerOn(*door, "Editing Mode (#0-0,Q=Quit,P=Position): ", "Q\r");
  EXPECT_EQ(door->WaitExit(), 0);
  const std::vector<NewsIndexRecord> records = IndexRecords(bbs_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Title(), "Harbour news");
  EXPECT_TRUE(CheckSeal(records[0]));
}

// EXPORT for the drop file's caller (PACK of a host without files ran in
// SetUp).
TEST_F(DropFileE2E, ExportForTheDropFilesCaller) {
  Post("Morning news", "1993-11-06 09:00:00");
  Post("Sysop news", "1993-11-06 09:00:00", {"/S:s255"});
  const RunResult r = bbs_.Run({"EXPORT", Door32(), "NEWS", "/X"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  const std::string ans = bbs_.ReadProgramFile("NEWS.ANS");
  EXPECT_NE(ans.find("Body of Morning news"), std::string::npos) << Visible(ans);
  EXPECT_EQ(ans.find("Sysop news"), std::string::npos);
  EXPECT_NE(ans.find("\x1b["), std::string::npos) << "the caller's ANSI";
  EXPECT_NE(bbs_.Log().find("Mode: PACK"), std::string::npos) << "the log is the news directory's\n" << bbs_.Log();
}

// A drop file that cannot be used, or a setting of such a host that holds
// nonsense, ends the run with the reason on the console and in the log.
struct RefusedCase {
  const char* name;
  int line;           // 1-based line of DOOR32.SYS spoilt, 0 none, -1 the file cut to 6 lines, -2 no file
  const char* text;
  std::vector<std::pair<std::string, std::string>> env;
  int exitCode;
  std::string message;  // "<path>" stands for the drop file's path
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase kRefused[] = {
    {"missing", -2, "", {}, 5, "Unable to open drop file <path> (No such file or directory)."},
    {"short", -1, "", {}, 9, "Drop file <path> cannot be used: it has 6 lines, 11 expected."},
    {"level abc", 8, "abc", {}, 9,
     "Drop file <path> cannot be used: line 8 (security level) is \"abc\", not a number from 0 to 65535."},
    {"negative time", 9, "-10", {}, 9,
     "Drop file <path> cannot be used: line 9 (minutes left) is \"-10\", not a number of 0 or more."},
    {"descriptor not open", 2, "9", {}, 8,
     "Cannot open the caller's line fd:9,telnet from <path>: descriptor 9 is not open (Bad file descriptor)."},
    {"line options", 0, "", {{"KORVEL_LINE_OPTIONS", "utf9"}}, 8,
     "Cannot open the caller's line fd:3,telnet from <path>, KORVEL_LINE_OPTIONS=utf9: unknown option \"utf9\" "
     "(known: telnet, cp437, utf8, auto)."},
    {"sysop level", 0, "", {{"KORVEL_SYSOP_LEVEL", "high"}}, 9,
     "KORVEL_SYSOP_LEVEL=high is not a security level from 0 to 65535."},
};

class DropFileRefused : public DropFileE2E, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DropFileRefused, DropFilesAndSettingsThatCannotBeUsed) {
  const RefusedCase& c = GetParam();
  const std::string path = bbs_.Root() + "/node1/door32.sys";
  std::string message = c.message;
  if (const size_t at = message.find("<path>"); at != std::string::npos) message.replace(at, 6, path);
  if (c.line != -2) {
    std::vector<std::string> lines = fixture::Door32Lines(fixture::Door32Description{});
    if (c.line > 0) lines[static_cast<size_t>(c.line - 1)] = c.text;
    if (c.line == -1) lines.resize(6);
    WriteDropFile("door32.sys", lines);
  }
  for (const auto& [name, value] : c.env) bbs_.SetEnv(name, value);
  fs::remove(bbs_.LogDir() + "KORVEL.LOG");
  const RunResult r = bbs_.Run({"READ", path});
  EXPECT_EQ(r.ExitCode, c.exitCode);
  EXPECT_NE(r.Out.find("* " + message + "\r\n"), std::string::npos) << r.Out;
  const std::string log = bbs_.Log();
  const size_t logged = log.find("  " + message + "\r\n");
  ASSERT_NE(logged, std::string::npos) << log;
  EXPECT_NE(log.find("END.", logged), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(DropFiles, DropFileRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& p) { return CaseName(p.param.name); });

// Under such a host a user number finds no user records, and a host that
// KORVEL_HOST does not know is refused.
TEST_F(DropFileE2E, AUserNumberWithoutUserRecordsAndAnUnknownHostAreRefused) {
  // A user number where the host keeps no user records.
  const RunResult numbered = bbs_.Run({"READ", "5", "1", "0"});
  EXPECT_EQ(numbered.ExitCode, 5);
  const std::string noRecords =
      "There is no USERS.DAT under KORVEL_HOST=dropfile: give the caller's DOOR32.SYS or DOOR.SYS in place of user "
      "number 5.";
  EXPECT_NE(numbered.Out.find("* " + noRecords + "\r\n"), std::string::npos) << numbered.Out;
  EXPECT_NE(bbs_.Log().find("  " + noRecords + "\r\n"), std::string::npos) << bbs_.Log();

  bbs_.SetEnv("KORVEL_HOST", "synchronet");
  const RunResult pack = bbs_.Run({"PACK"});
  EXPECT_EQ(pack.ExitCode, 9);
  EXPECT_NE(pack.Out.find("* KORVEL_HOST=synchronet names no host (known: renegade, dropfile)."), std::string::npos)
      << pack.Out;
}

}  // namespace
}  // namespace korvel::testing
