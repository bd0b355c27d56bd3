// The README's ways of running the door on Linux, run the way each recipe
// starts it: socat end to end over loopback with a standard telnet client
// in tmux, the systemd socket unit and inetd line with the connection
// as the door's descriptors 0 and 1 (inetd: 2 too), the serial loop on
// a pty, and the publishing script as cron and a systemd timer run it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/feed_reader.h"
#include "support/html_reader.h"
#include "support/line_end.h"
#include "support/other_user.h"
#include "support/readme_recipes.h"
#include "support/tcp_caller.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

using namespace std::string_literals;

// What the door offers first as a telnet line opens: character mode (its
// request for the window size follows).
const std::string kOffers = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03"s;

// The program's path as a shell finds it along PATH; "" when it is not there.
std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

bool OnPath(const std::string& program) { return !Which(program).empty(); }

std::string Numbered(int count) {
  std::string text;
  char buf[32];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(buf, sizeof buf, "Line %04d\r\n", i);
    text += buf;
  }
  return text;
}

// Whether a program listens on the loopback port: binding it fails then.
bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
  close(fd);
  return taken;
}

bool WaitListening(int port) {
  for (int i = 0; i < kWaitMs / 50; ++i) {
    if (Listening(port)) return true;
    pollfd none{-1, 0, 0};
    poll(&none, 1, 50);
  }
  return false;
}

// The rows of a tmux capture.
std::vector<std::string> Rows(const std::string& capture) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < capture.size()) {
    size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    rows.push_back(capture.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

int RowOf(const std::vector<std::string>& rows, const std::string& text) {
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].find(text) != std::string::npos) return static_cast<int>(r);
  return -1;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the item's batch command tells the caller: the node of the door
// that runs it, the door's process and the user it runs as.
struct DoorReport {
  int Node = 0;
  pid_t Door = 0;
  std::string User;
};

const char* const kReportItem =
    "Who is on\r\n;BATCH echo \"node=%N door=$PPID user=$(id -un) .\" #\r\nAfter the batch\r\n";

// A caller of the listener on `port` who passes the title and reads the
// item up to its end prompt, where he stays; what its batch command said.
DoorReport CallAndStay(TcpCaller& caller, int port) {
  DoorReport report;
  if (!caller.Connect(port)) {
    ADD_FAILURE() << "nothing listens on " << port;
    return report;
  }
  if (!caller.WaitFor("Press any key")) {
    ADD_FAILURE() << "no title: " << Visible(caller.Data());
    return report;
  }
  caller.Send(" ");
  if (!caller.WaitFor("node=")) {
    ADD_FAILURE() << "no report: " << Visible(caller.Data());
    return report;
  }
  const size_t from = caller.Mark();
  if (!caller.WaitFor(" .")) {
    ADD_FAILURE() << "a cut report: " << Visible(caller.Data());
    return report;
  }
  const std::string words = caller.Data().substr(from, caller.Mark() - from);
  char user[64] = "";
  int door = 0;
  if (std::sscanf(words.c_str(), "%d door=%d user=%63s", &report.Node, &door, user) != 3)
    ADD_FAILURE() << "report: " << words;
  report.Door = door;
  report.User = user;
  EXPECT_TRUE(caller.WaitFor("(R)eread")) << Visible(caller.Data());
  return report;
}

// The caller answers the end prompt; the door ends the call.
void Leave(TcpCaller& caller) {
  caller.Send("\r");
  EXPECT_TRUE(caller.WaitEof()) << Visible(caller.Data());
}

// Whether the process has ended (is gone, or a zombie whose descriptors the
// kernel has closed).
bool WaitEnded(pid_t pid) {
  for (int i = 0; i < kWaitMs / 20; ++i) {
    const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');  // the state follows the program's name
    if (stat.empty() || (name != std::string::npos && stat.compare(name, 3, ") Z") == 0)) return true;
    pollfd none{-1, 0, 0};
    poll(&none, 1, 20);
  }
  return false;
}

class LinuxRecipes : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs_.PrimeStore();
    places_.DriveC = bbs_.Root();
    places_.DoorDir = bbs_.ProgramDir().substr(0, bbs_.ProgramDir().size() - 1);
    places_.Installed = KorvelBinary();
  }

  void PostLongItem() {
    RunResult r = bbs_.Post(Numbered(80), {"/T\"Long news\"", "/A"});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  }

  // The recipe's lines, moved onto the scratch BBS.
  std::vector<std::string> Recipe(const std::string& name) {
    std::vector<std::string> lines;
    for (const std::string& line : RecipeLines(name)) lines.push_back(MoveRecipe(line, places_));
    return lines;
  }

  // The value of "Key=" in a unit file's lines; "" when absent.
  static std::string UnitValue(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines)
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
  }

  // The socat recipe, listening on `port`, with FUNCTION in place of READ.
  std::string SocatScript(int port, const std::string& function = "READ") {
    std::string script;
    for (std::string line : Recipe("socat")) {
      if (line.rfind("socat ", 0) == 0) {
        const size_t at = line.find("TCP-LISTEN:2323");
        if (at != std::string::npos) line.replace(at, 15, "TCP-LISTEN:" + std::to_string(port));
        const size_t read = line.find(" READ ");
        if (read != std::string::npos) line.replace(read, 6, " " + function + " ");
      }
      script += line + "\n";
    }
    return script;
  }

  // The shell assignments of the socat recipe's export line, as
  // environment entries.
  std::vector<std::string> SocatExports() {
    std::vector<std::string> env;
    for (const std::string& line : Recipe("socat")) {
      if (line.rfind("export ", 0) != 0) continue;
      std::vector<std::string> words = ShellWords(line);
      env.insert(env.end(), words.begin() + 1, words.end());
    }
    return env;
  }

  // Starts the door as a listener that hands over the connection does:
  // `conn` as descriptors 0 and 1, and `err` as 2.
  void StartOnConnection(Background& door, const std::vector<std::string>& argv, std::vector<std::string> env,
                         int conn, int err, const std::string& dir = "/") {
    env.push_back("KORVEL_NOW=" + bbs_.Now);
    ASSERT_TRUE(door.Start(argv, env, dir, conn, conn, err));
    close(conn);
  }

  std::string Journal() const { return ReadFileBytes(bbs_.Root() + "/journal"); }
  int JournalFd() const { return open((bbs_.Root() + "/journal").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }

  // The socat recipe as the README has it, on a port of its own.
  void StartSocat(const std::string& function = "READ") {
    port_ = UnusedLoopbackPort();
    ASSERT_GT(port_, 0);
    const int log = JournalFd();
    ASSERT_TRUE(socat_.Start({"/bin/sh", "-c", SocatScript(port_, function)},
                             ChildEnvironment({{"KORVEL_NOW", bbs_.Now}}), bbs_.Root(), -1, log, log));
    close(log);
    ASSERT_TRUE(WaitListening(port_)) << Journal();
  }

  TempBbs bbs_;
  RecipePlaces places_;
  int port_ = 0;
  Background socat_;
};

class SocatRecipe : public LinuxRecipes {
 protected:
  void SetUp() override {
    LinuxRecipes::SetUp();
    if (!TmuxConsole::Available() || !OnPath("socat") || !OnPath("telnet"))
      GTEST_SKIP() << "needs tmux, socat and telnet (scripts/install-deps.sh)";
  }

  // A standard telnet client on a pane tall enough to keep a page and the
  // pause before it in view.
  void StartTelnet(int port) {
    telnet_ = std::make_unique<TmuxConsole>("telnet 127.0.0.1 " + std::to_string(port), 60);
    ASSERT_TRUE(telnet_->Start());
  }

  void ExpectScreen(const std::string& text) {
    ASSERT_TRUE(telnet_->WaitForScreen(text)) << "expected " << text << " on\n" << telnet_->Capture();
  }

  std::unique_ptr<TmuxConsole> telnet_;
};

// READ as the recipe runs it: every key goes out as it is typed, the pause
// prompts vanish where they stood, SPACE aborts the text, and the client's
// UTF-8 terminal shows the PC glyphs.
TEST_F(SocatRecipe, ReadOverTelnetInCharacterModeOnAUtf8Terminal) {
  PostLongItem();
  StartSocat();
  StartTelnet(port_);
  ExpectScreen("[Press any key]");
  // The logo in box drawing, as the caller's terminal asked for (,auto).
  EXPECT_NE(telnet_->Capture().find("\u2554\u2557\u2554\u2557"), std::string::npos) << telnet_->Capture();
  telnet_->Key("Space");  // no Enter: a key alone passes the pause
  ExpectScreen("Remember; SPACE will abort");
  ExpectScreen("[Press any key]");  // the first page of the item
  std::vector<std::string> rows = Rows(telnet_->Capture());
  const int pause = RowOf(rows, "[Press any key]");
  ASSERT_GT(pause, 0);
  const std::string before = rows[static_cast<size_t>(pause - 1)];
  ASSERT_EQ(before.rfind("Line ", 0), 0u) << telnet_->Capture();
  const int last = std::stoi(before.substr(5));
  char next[32];
  std::snprintf(next, sizeof next, "Line %04d", last + 1);
  telnet_->Key("Enter");
  ExpectScreen(next);
  ExpectScreen("[Press any key]");
  rows = Rows(telnet_->Capture());
  // The prompt was erased in place: the next line took its row.
  EXPECT_EQ(RowOf(rows, next), RowOf(rows, before) + 1) << telnet_->Capture();
  EXPECT_EQ(Count(telnet_->Capture(), "Press any key"), 1u) << "every pause prompt but the last erased\n"
                                                            << telnet_->Capture();
  // Enter answers the pause, SPACE right behind it aborts.
  telnet_->Keys({"Enter", "Space"});
  ExpectScreen("Aborted.");
  ExpectScreen("(R)eread <CR>Next [\u25A0]");
  telnet_->Key("Enter");
  ExpectScreen("Connection closed by foreign host.");
  const std::string log = bbs_.Log();
  EXPECT_NE(log.find("Read: 1"), std::string::npos) << log;
  EXPECT_EQ(log.find("Ended:"), std::string::npos) << "a normal end\n" << log;
  // socat's own terminal got the banner, the caller nothing of it.
  EXPECT_NE(Journal().find("Renegade News Manager and Display Door"), std::string::npos) << Journal();
}

// A host may have negotiated with the client before it started the door;
// the door's offers then change nothing. In both cases the caller's typing
// is echoed once, by the door, and DEL erases.
class SocatNegotiation : public SocatRecipe, public ::testing::WithParamInterface<bool> {};

TEST_P(SocatNegotiation, TypedAnswersShowOnceAlsoAfterAHostThatNegotiated) {
  const bool hostNegotiated = GetParam();
  Background door;
  LoopbackListener host;
  if (hostNegotiated) {
    ASSERT_GT(host.Port(), 0);
    StartTelnet(host.Port());
    const int conn = host.Accept();
    ASSERT_GE(conn, 0);
    ASSERT_EQ(write(conn, kOffers.data(), kOffers.size()), static_cast<ssize_t>(kOffers.size()));
    // The client's answers, then the door gets the connection.
    LineEnd answers(conn);
    ASSERT_TRUE(answers.WaitFor("\xFF\xFD\x01"s)) << "the client agreed to the host's echo: "
                                                    << Visible(answers.Bytes());
    std::vector<std::string> argv = ShellWords(MoveRecipe("/srv/bbs/DOORS/NEWS/korvel LIBRARY 1 1 38400", places_));
    StartOnConnection(door, argv, SocatExports(), conn, -1, bbs_.ProgramDir());
  } else {
    StartSocat("LIBRARY");
    StartTelnet(port_);
  }
  ExpectScreen("[Press any key]");
  telnet_->Key("Space");
  ExpectScreen("CR=Unread,Q=Quit):");
  telnet_->Type("4");
  telnet_->Key("BSpace");  // DEL, as a terminal sends Backspace
  telnet_->Type("1");
  ExpectScreen("Quit): 1");
  std::string screen = telnet_->Capture();
  EXPECT_NE(screen.find("Quit): 1\n"), std::string::npos) << "the 1 once, the 4 erased\n" << screen;
  telnet_->Key("BSpace");
  telnet_->Type("Q");
  telnet_->Key("Enter");
  ExpectScreen("Connection closed by foreign host.");
  if (hostNegotiated) {
    EXPECT_EQ(door.Wait(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Negotiations, SocatNegotiation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "TheHostNegotiatedFirst" : "TheDoorNegotiates";
                         });

// The socat recipe's doors take node numbers of their own (/#:auto): two
// callers at once are nodes 1 and 2, and the number of a door killed with
// -9 is free for the next caller at once. Each node's log is whole.
TEST_F(LinuxRecipes, SocatCallersAreNodesOfTheirOwnAndAKilledDoorsNumberIsFreeAgain) {
  if (!OnPath("socat")) GTEST_SKIP() << "needs socat (scripts/install-deps.sh)";
  ASSERT_EQ(bbs_.Post(kReportItem, {"/T\"Who is on\"", "/E"}).ExitCode, 0);
  StartSocat();
  TcpCaller first(/*telnet=*/true, /*utf8=*/true), second(true, true), third(true, true);
  const DoorReport one = CallAndStay(first, port_);
  const DoorReport two = CallAndStay(second, port_);
  EXPECT_EQ(one.Node, 1);
  EXPECT_EQ(two.Node, 2);
  ASSERT_GT(one.Door, 1);
  ASSERT_EQ(kill(one.Door, SIGKILL), 0);
  EXPECT_TRUE(first.WaitEof());
  ASSERT_TRUE(WaitEnded(one.Door));
  const DoorReport three = CallAndStay(third, port_);
  EXPECT_EQ(three.Node, 1) << "the killed door's number";
  EXPECT_NE(three.Door, one.Door);
  Leave(second);
  Leave(third);
  // Node 1's file held the killed door's lines too; the next node 1 merged
  // them with its own.
  const std::string log = bbs_.Log();
  EXPECT_EQ(Count(log, "KORVEL v3.01 (Node 1)\r\n"), 2u) << log;
  EXPECT_EQ(Count(log, "KORVEL v3.01 (Node 2)\r\n"), 1u) << log;
  EXPECT_EQ(Count(log, "Read: 1"), 2u) << log;
  EXPECT_FALSE(std::filesystem::exists(bbs_.LogDir() + "/KORVEL.1"));
  EXPECT_FALSE(std::filesystem::exists(bbs_.LogDir() + "/KORVEL.2"));
}

// systemd with Accept=yes: one door per connection, the connection as
// descriptors 0 and 1, standard error to the journal.
TEST_F(LinuxRecipes, SystemdSocketUnitGivesTheConnectionAsDescriptorsZeroAndOne) {
  const std::vector<std::string> socket = Recipe("systemd-socket");
  const std::vector<std::string> service = Recipe("systemd-service");
  ASSERT_EQ(UnitValue(socket, "Accept"), "yes");
  ASSERT_EQ(UnitValue(service, "StandardInput"), "socket");
  ASSERT_EQ(UnitValue(service, "StandardOutput"), "socket");
  ASSERT_EQ(UnitValue(service, "StandardError"), "journal");
  PostLongItem();
  LoopbackListener listener;
  TcpCaller caller(/*telnet=*/true, /*utf8=*/true);
  const int conn = ConnectCaller(listener, caller);
  ASSERT_GE(conn, 0);
  Background door;
  StartOnConnection(door, ShellWords(UnitValue(service, "ExecStart")), ShellWords(UnitValue(service, "Environment")),
                    conn, JournalFd());
  ASSERT_TRUE(caller.WaitFor("Press any key")) << Visible(caller.Data());
  EXPECT_EQ(caller.Wire().substr(0, kOffers.size()), kOffers) << "the offers are the first bytes: no banner";
  if (VtScreen::Available()) {
    EXPECT_GE(caller.Screen().FindRow("\u2554\u2557\u2554\u2557"), 0) << caller.Screen().Text();
  }
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor("Line 0001"));
  caller.Close();  // the caller hangs up
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(Journal().find("Renegade News Manager and Display Door"), std::string::npos) << Journal();
  EXPECT_NE(bbs_.Log().find("Ended: carrier lost."), std::string::npos) << bbs_.Log();
}

// inetd: the connection as standard input, output and error, no
// environment but what the line sets, the program started from where it
// was installed and the news directory named by KORVEL_DIR.
TEST_F(LinuxRecipes, InetdLineGivesTheConnectionAsStandardInputOutputAndError) {
  const std::vector<std::string> recipe = Recipe("inetd");
  ASSERT_EQ(recipe.size(), 1u);
  const std::vector<std::string> fields = ShellWords(recipe[0]);
  ASSERT_GE(fields.size(), 7u);
  ASSERT_EQ(fields[1], "stream");
  ASSERT_EQ(fields[2], "tcp");
  ASSERT_EQ(fields[3], "nowait");
  RunResult posted = bbs_.Post("Short body\r\n", {"/T\"Short news\""});
  ASSERT_EQ(posted.ExitCode, 0) << posted.Out;
  LoopbackListener listener;
  TcpCaller caller(/*telnet=*/true, /*utf8=*/true);
  const int conn = ConnectCaller(listener, caller);
  ASSERT_GE(conn, 0);
  std::vector<std::string> argv(fields.begin() + 6, fields.end());
  Background door;
  ASSERT_TRUE(door.Start(argv, {"KORVEL_NOW=" + bbs_.Now}, "/", conn, conn, conn, fields[5]));
  close(conn);
  ASSERT_TRUE(caller.WaitFor("Press any key")) << Visible(caller.Data());
  EXPECT_EQ(caller.Wire().substr(0, kOffers.size()), kOffers) << "nothing of the console before";
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor("(R)eread"));
  caller.Send("\r");
  EXPECT_TRUE(caller.WaitEof());
  EXPECT_EQ(door.Wait(), 0);
  const std::string& all = caller.Data();
  EXPECT_EQ(all.find("1993 \xF9"), std::string::npos) << "no banner in CP437";
  EXPECT_EQ(all.find("1993 \u2219"), std::string::npos) << "nor in UTF-8";
  EXPECT_NE(bbs_.Log().find("Read: 1"), std::string::npos) << bbs_.Log();
}

// The door as a service of its own user, as the README's install steps
// make it: the steps run as they are written, with the user named for this
// test in place of bbs; then the listener's recipe runs the doors as that
// user. Two callers at once are each on a node of their own.
class ServiceRecipes : public LinuxRecipes {
 protected:
  void SetUp() override {
    LinuxRecipes::SetUp();
    if (!RunningAsRoot()) GTEST_SKIP() << "the install steps make a user: they run as root";
    if (!OnPath("useradd")) GTEST_SKIP() << "needs useradd (passwd)";
    ASSERT_EQ(bbs_.Post(kReportItem, {"/T\"Who is on\"", "/E"}).ExitCode, 0);
    // The scratch BBS stands for /srv/bbs, which every user may enter; what
    // lies below is the install steps' to hand to the user.
    ASSERT_TRUE(OpenDirectory(bbs_.Root()));
    std::string script;
    for (const std::string& line : Recipe("install-user")) script += AsUser(line) + "\n";
    ASSERT_EQ(script.rfind("#!/bin/sh\n", 0), 0u) << script;
    const RunResult made = RunInDirectory("/", bbs_.Root(), "/bin/sh", {"-c", script}, "");
    ASSERT_EQ(made.ExitCode, 0) << script << made.Out << made.Err;
    ASSERT_TRUE(user_.Exists()) << script;
    const RunResult reach = RunInDirectory("/", bbs_.Root(), Which("runuser"),
                                           {"-u", user_.Name(), "--", "test", "-x", KorvelBinary()}, "");
    if (reach.ExitCode != 0) GTEST_SKIP() << KorvelBinary() << " is in a directory other users may not enter";
  }

  // The recipe's line with the test's user for bbs (a word of its own: the
  // paths are moved already).
  std::string AsUser(const std::string& line) const {
    std::string out;
    size_t at = 0;
    for (size_t found; (found = line.find("bbs", at)) != std::string::npos; at = found + 3) {
      const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_'; };
      const bool word = (found == 0 || !wordChar(line[found - 1])) &&
                        (found + 3 == line.size() || !wordChar(line[found + 3]));
      out += line.substr(at, found - at) + (word ? user_.Name() : "bbs");
    }
    return out + line.substr(at);
  }

  void ExpectTwoCallersAtOnceOnNodesOfTheirOwn(int port) {
    TcpCaller first(/*telnet=*/true, /*utf8=*/true), second(true, true);
    const DoorReport one = CallAndStay(first, port);
    const DoorReport two = CallAndStay(second, port);  // the first is still on
    EXPECT_EQ(one.Node, 1);
    EXPECT_EQ(two.Node, 2);
    EXPECT_EQ(one.User, user_.Name());
    EXPECT_EQ(two.User, user_.Name());
    Leave(first);
    Leave(second);
    const std::string log = bbs_.Log();
    EXPECT_EQ(Count(log, "KORVEL v3.01 (Node 1)\r\n"), 1u) << log << Journal();
    EXPECT_EQ(Count(log, "KORVEL v3.01 (Node 2)\r\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Read: 1"), 2u) << log;
  }

  // What systemd gives a service: a PATH and next to nothing else.
  static std::vector<std::string> ServiceEnvironment() {
    return {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  }

  ServiceUser user_;    // removed after the listener and its doors are gone
  Background listener_;
};

// The inetd line in openbsd-inetd's foreground mode (inetd -d), on a
// loopback port of its own.
TEST_F(ServiceRecipes, InetdRunsEveryCallerAsTheDoorsUserOnANodeOfItsOwn) {
  const std::string inetd = Which("inetd");
  if (inetd.empty()) GTEST_SKIP() << "needs inetd (openbsd-inetd; scripts/install-deps.sh)";
  const std::vector<std::string> recipe = Recipe("inetd");
  ASSERT_EQ(recipe.size(), 1u);
  std::string line = AsUser(recipe[0]);
  ASSERT_EQ(ShellWords(line).at(4), user_.Name()) << line;
  ASSERT_EQ(line.rfind("2323 ", 0), 0u) << line;
  const int port = UnusedLoopbackPort();
  ASSERT_GT(port, 0);
  line.replace(0, 4, "127.0.0.1:" + std::to_string(port));
  const std::string conf = bbs_.Root() + "/inetd.conf";
  WriteFileBytes(conf, line + "\n");
  const int journal = JournalFd();
  ASSERT_TRUE(listener_.Start({inetd, "-d", conf}, ServiceEnvironment(), "/", -1, journal, journal));
  close(journal);
  ASSERT_TRUE(WaitListening(port)) << Journal();
  ExpectTwoCallersAtOnceOnNodesOfTheirOwn(port);
}

// The service unit where no systemd runs: the README's
// systemd-socket-activate command, which must be the unit itself (its
// user, working directory, environment and command line).
TEST_F(ServiceRecipes, SystemdServiceRunsEveryCallerAsTheDoorsUserOnANodeOfItsOwn) {
  if (!OnPath("systemd-socket-activate") || !OnPath("runuser"))
    GTEST_SKIP() << "needs systemd-socket-activate (systemd) and runuser";
  std::vector<std::string> service;
  for (const std::string& line : Recipe("systemd-service")) service.push_back(AsUser(line));
  ASSERT_EQ(UnitValue(Recipe("systemd-socket"), "Accept"), "yes");
  std::string script;
  for (const std::string& line : Recipe("systemd-socket-activate")) script += AsUser(line) + "\n";
  std::vector<std::string> expected = {"cd", UnitValue(service, "WorkingDirectory"),
                                       "runuser", "-u", UnitValue(service, "User"), "--",
                                       "systemd-socket-activate", "--accept", "--inetd", "-l", "2323"};
  for (const std::string& assignment : ShellWords(UnitValue(service, "Environment"))) {
    expected.push_back("-E");
    expected.push_back(assignment);
  }
  for (const std::string& word : ShellWords(UnitValue(service, "ExecStart"))) expected.push_back(word);
  std::string words;  // the lines as one, as the shell joins them
  for (size_t at = 0; at < script.size(); ++at) {
    if (script.compare(at, 2, "\\\n") == 0) {
      ++at;
      continue;
    }
    words += script[at] == '\n' ? ' ' : script[at];
  }
  ASSERT_EQ(ShellWords(words), expected) << script;

  const int port = UnusedLoopbackPort();
  ASSERT_GT(port, 0);
  const size_t listen = script.find("-l 2323");
  ASSERT_NE(listen, std::string::npos);
  script.replace(listen, 7, "-l 127.0.0.1:" + std::to_string(port));
  const int journal = JournalFd();
  ASSERT_TRUE(listener_.Start({"/bin/sh", "-c", script}, ServiceEnvironment(), "/", -1, journal, journal));
  close(journal);
  ASSERT_TRUE(WaitListening(port)) << Journal();
  ExpectTwoCallersAtOnceOnNodesOfTheirOwn(port);
}

// The serial recipe with a pty standing for /dev/ttyS0: stty sets the line,
// the loop serves one caller after another on it, and each door leaves the
// line's speed and modes as stty set them.
TEST_F(LinuxRecipes, SerialLoopServesOneCallerAfterAnotherOnTheLineAsSttySetIt) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  // Held open by the test too, so that the pty keeps its modes between doors
  // and the test can read them.
  const int held = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  RunResult posted = bbs_.Post("Short body\r\n", {"/T\"Short news\""});
  ASSERT_EQ(posted.ExitCode, 0) << posted.Out;

  std::string script;
  for (std::string line : Recipe("serial")) {
    for (size_t at = line.find("/dev/ttyS0"); at != std::string::npos; at = line.find("/dev/ttyS0", at))
      line.replace(at, 10, device);
    script += line + "\n";
  }
  const int log = JournalFd();
  Background loop;
  ASSERT_TRUE(loop.Start({"/bin/sh", "-c", script}, ChildEnvironment({{"KORVEL_NOW", bbs_.Now}}), bbs_.Root(), -1,
                         log, log));
  close(log);

  LineEnd line(master);
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("caller " + std::to_string(call));
    ASSERT_TRUE(line.WaitFor("Press any key")) << Visible(line.Since(line.Mark())) << Journal();
    ASSERT_TRUE(line.Send(" "));
    ASSERT_TRUE(line.WaitFor("Short body")) << Visible(line.Since(line.Mark()));
    ASSERT_TRUE(line.WaitFor("(R)eread")) << Visible(line.Since(line.Mark()));
    ASSERT_TRUE(line.Send("\r"));
  }
  // Two calls ended normally, and the line is as stty left it.
  ASSERT_TRUE(line.WaitFor("Press any key")) << "the third door on the line";
  termios modes{};
  ASSERT_EQ(tcgetattr(held, &modes), 0);
  EXPECT_EQ(cfgetispeed(&modes), B38400);
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(modes.c_oflag & OPOST, 0u);
  EXPECT_NE(modes.c_cflag & HUPCL, 0u);
  EXPECT_NE(modes.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(modes.c_cflag & CLOCAL, 0u);
  size_t reads = 0;
  for (size_t at = bbs_.Log().find("Read: 1"); at != std::string::npos; at = bbs_.Log().find("Read: 1", at + 1)) ++reads;
  EXPECT_EQ(reads, 2u) << bbs_.Log();
  EXPECT_EQ(bbs_.Log().find("Ended:"), std::string::npos) << bbs_.Log();
  close(held);
  close(master);
}

// The publishing script as the README has it, started the way cron and the
// systemd timer start it: the news packed, then the page and the feed in
// the web server's directory, made under names of their own first.
TEST_F(LinuxRecipes, PublishingScriptRunsFromCronAndASystemdTimer) {
  const std::string web = bbs_.Root() + "/www";
  std::filesystem::create_directories(web);
  std::string script;
  for (std::string line : Recipe("publish")) {
    for (size_t at = line.find("/var/www/html/bbs"); at != std::string::npos; at = line.find("/var/www/html/bbs"))
      line.replace(at, 17, web);
    script += line + "\n";
  }
  ASSERT_EQ(script.rfind("#!/bin/sh\n", 0), 0u) << script;
  const std::string path = places_.DoorDir + "/publish.sh";
  ASSERT_NE(script.find("# " + path + ":"), std::string::npos) << "the script names where it lives\n" << script;
  WriteFileBytes(path, script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);

  // cron: five time fields, the user, the command, which a shell runs.
  const std::vector<std::string> cron = Recipe("publish-cron");
  ASSERT_EQ(cron.size(), 2u);
  EXPECT_EQ(cron[0], "# /etc/cron.d/korvel-news");
  const std::vector<std::string> fields = ShellWords(cron[1]);
  ASSERT_EQ(fields.size(), 7u);
  EXPECT_EQ(fields[5], "bbs");
  EXPECT_EQ(fields[6], path);
  // systemd: a one-shot service of the timer's name that runs the script.
  const std::vector<std::string> service = Recipe("publish-service"), timer = Recipe("publish-timer");
  ASSERT_FALSE(service.empty());
  ASSERT_FALSE(timer.empty());
  EXPECT_EQ(service[0], "# /etc/systemd/system/korvel-publish.service");
  EXPECT_EQ(timer[0], "# /etc/systemd/system/korvel-publish.timer");
  EXPECT_EQ(UnitValue(service, "Type"), "oneshot");
  EXPECT_EQ(UnitValue(service, "ExecStart"), path);
  EXPECT_FALSE(UnitValue(timer, "OnCalendar").empty());
  EXPECT_EQ(UnitValue(timer, "WantedBy"), "timers.target");

  struct Start {
    const char* by;
    std::string exe;
    std::vector<std::string> args;
  } const starts[] = {
      {"cron", "/bin/sh", {"-c", fields[6]}},  // cron hands the command to a shell
      {"systemd", UnitValue(service, "ExecStart"), {}},  // systemd runs it itself
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.by);
    // An item that PACK drops, one that stays and one posted after the last
    // publishing, for every run.
    ASSERT_EQ(bbs_.Post("Old news\r\n", {"/T\"Expired\"", "/D:2"}, "1993-10-01 09:00:00").ExitCode, 0);
    ASSERT_EQ(bbs_.Post(std::string("Fresh news by ") + start.by + "\r\n", {"/T\"Fresh\""}).ExitCode, 0);
    // Nothing of the door's settings comes along: the script sets them.
    const RunResult run = RunInDirectory("/", bbs_.Root(), start.exe, start.args, "", {{"KORVEL_NOW", bbs_.Now}});
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Complete."), std::string::npos) << run.Out;
    EXPECT_FALSE(std::filesystem::exists(web + "/.news.HTM"));
    EXPECT_FALSE(std::filesystem::exists(web + "/.news.XML"));

    const HtmlText page = ReadHtmlPage(ReadFileBytes(web + "/news.html"));
    EXPECT_EQ(page.Error, "");
    EXPECT_EQ(page.Title, "Harbor Lights");
    std::string text;
    for (const PageRow& row : page.Rows) text += row.Text + "\n";
    EXPECT_NE(text.find(std::string("Fresh news by ") + start.by), std::string::npos) << text;
    EXPECT_EQ(text.find("Old news"), std::string::npos) << text;

    const FeedView feed = ReadFeed(web + "/news.xml", bbs_.Root());
    if (!feed.Available) continue;  // the page is checked; the feed needs the reader
    ASSERT_EQ(feed.Error, "");
    EXPECT_FALSE(feed.Data.At({"bozo"})->boolean) << feed.Data.TextAt({"bozo_exception"});
    EXPECT_EQ(feed.Data.TextAt({"feed", "title"}), "Harbor Lights");
    EXPECT_EQ(feed.Data.TextAt({"feed", "link"}), "https://bbs.example.org/");
    const Json* entries = feed.Data.At({"entries"});
    ASSERT_NE(entries, nullptr);
    std::vector<std::string> titles;
    for (const Json& e : entries->items) titles.push_back(e.TextAt({"title"}));
    // PACK dropped the expired items (and the installation item's week is
    // over); the fresh ones are the feed, the latest first.
    const std::vector<std::string> expected =
        start.by == std::string("cron") ? std::vector<std::string>{"Fresh"}
                                        : std::vector<std::string>{"Fresh", "Fresh"};
    EXPECT_EQ(titles, expected);
    EXPECT_NE(entries->items.front().TextAt({"content"}).find(std::string("Fresh news by ") + start.by),
              std::string::npos);
  }
  EXPECT_NE(bbs_.Log().find("Exported: 2"), std::string::npos) << bbs_.Log();
}

}  // namespace
}  // namespace korvel::testing
