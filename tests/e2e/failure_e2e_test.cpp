// The failures a SysOp meets setting the door up, on real file systems and
// as the user the door runs as. Each is met three ways, as hosts start the
// door: without a caller (the console is standard output), with a caller
// on descriptor 3 (the console is headless) and with a caller on standard
// input and output (as inetd, systemd and socat start it: the console is
// standard error). Each ends with its exit code and one plain line that
// names what failed, where and why: on the console and in the log (or in
// KORVEL.ERR where there is no log to take it), and never on the caller's
// line. And korvel CHECK names each in a FAIL line, changing nothing.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_config.h"
#include "store/news_record.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/mount_namespace.h"
#include "support/other_user.h"
#include "support/readme_recipes.h"
#include "support/tcp_caller.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// The line of the text that holds position `at`, its line end and any CR
// before it left off.
std::string LineAt(const std::string& text, size_t at) {
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  while (start < text.size() && text[start] == '\r') ++start;
  const size_t end = text.find_first_of("\r\n", at);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Seeded1024() {
  std::mt19937 random(1024);
  std::string bytes(NewsConfig::kSize, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// A door that runs as nobody: the scratch BBS open to every user, the log
// directory nobody's.
bool AsNobody(TempBbs& bbs, std::string& why) {
  if (!NobodyAccount(bbs.Account, why)) return false;
  bbs.Write();
  if (!OpenTree(bbs.Root()) || !GiveTree(bbs.LogDir(), bbs.Account)) {
    why = "cannot hand the scratch BBS to nobody";
    return false;
  }
  return true;
}

std::string NewsOnTmpfs(const TempBbs& bbs) { return bbs.Root() + "/NEWS/"; }

#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// How the door is started: no caller, a caller on descriptor 3, a caller
// on standard input and output.
enum Way { kNoCaller, kOwnDescriptor, kStandardIo };

struct Ending {
  int exitCode;
  bool logged;  // the plain line is in the log; else KORVEL.ERR alone has it
};
Ending Always(int exitCode, bool logged) { return {exitCode, logged}; }

struct Broken {
  const char* name;
  // Makes the case on a new scratch BBS; false, with why, where this system
  // does not allow it.
  std::function<bool(TempBbs&, std::string&)> make;
  // How the run ends, each way it is started.
  std::function<Ending(Way)> ending;
  // What the plain line holds, and what CHECK's FAIL line does.
  std::function<std::string(const TempBbs&)> plain, fail;
};
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

const Broken kBroken[] = {
    {"a news directory of another user",
     [](TempBbs& bbs, std::string& why) { return AsNobody(bbs, why); }, [](Way) { return Always(5, true); },
     [](const TempBbs& bbs) {
       return "Cannot create " + bbs.ProgramDir() + "KORVEL.DAT: Permission denied (running as nobody)";
     },
     [](const TempBbs& bbs) {
       return "news directory: Cannot write in " + bbs.ProgramDir() + ": Permission denied (running as nobody)";
     }},
    {"a read-only tmpfs",
     [](TempBbs& bbs, std::string& why) {
       bbs.Write();
       fs::create_directories(NewsOnTmpfs(bbs));
       bbs.SetEnv("KORVEL_DIR", NewsOnTmpfs(bbs));
       return MountTmpfs(NewsOnTmpfs(bbs), "1m", true, why);
     },
     [](Way) { return Always(5, true); },
     [](const TempBbs& bbs) { return "Cannot create " + NewsOnTmpfs(bbs) + "KORVEL.DAT: Read-only file system"; },
     [](const TempBbs& bbs) {
       return "news directory: Cannot write in " + NewsOnTmpfs(bbs) + ": Read-only file system";
     }},
    {"a read-only bind mount",
     [](TempBbs& bbs, std::string& why) {
       bbs.PrimeStore();
       return BindReadOnly(bbs.ProgramDir(), why);
     },
     [](Way) { return Always(5, true); },
     [](const TempBbs& bbs) {
       return "Cannot open " + bbs.ProgramDir() + "KORVEL.DAT for reading and writing: Read-only file system";
     },
     [](const TempBbs& bbs) {
       return "news directory: Cannot write in " + bbs.ProgramDir() + ": Read-only file system";
     }},
    {"too few descriptors",
     [](TempBbs& bbs, std::string& why) {
       if (kSanitized) {
         // Their runtime reads the memory map to check a call, and takes
         // a failed open for bad memory.
         why = "the sanitizers need descriptors of their own";
         return false;
       }
       bbs.PrimeStore();
       bbs.Account.OpenFiles = 5;
       return true;
     },
     // With the caller's line a descriptor of its own, none is left for
     // RENEGADE.DAT: the run ends as on a missing host file, before its log.
     [](Way way) { return way == kOwnDescriptor ? Always(5, false) : Always(4, true); },
     [](const TempBbs&) { return std::string(": Too many open files (at most 5: ulimit -n)"); },
     [](const TempBbs&) { return std::string("open files: at most 5 at once (ulimit -n)"); }},
    {"a KORVEL.CFG of 10 bytes",
     [](TempBbs& bbs, std::string&) {
       bbs.PrimeStore();
       bbs.WriteProgramFile("KORVEL.CFG", bbs.ReadProgramFile("KORVEL.CFG").substr(0, 10));
       return true;
     },
     [](Way) { return Always(11, true); },
     [](const TempBbs& bbs) {
       return "Cannot use " + bbs.ProgramDir() +
              "KORVEL.CFG: it is damaged (it holds 10 bytes; a configuration is 1024): run SETUP to start it again "
              "from the defaults, or remove it to have them made";
     },
     [](const TempBbs& bbs) {
       return "KORVEL.CFG: " + bbs.ProgramDir() + "KORVEL.CFG is damaged (it holds 10 bytes; a configuration is 1024)";
     }},
    {"a KORVEL.CFG of 1024 random bytes",
     [](TempBbs& bbs, std::string&) {
       bbs.PrimeStore();
       bbs.WriteProgramFile("KORVEL.CFG", Seeded1024());
       return true;
     },
     [](Way) { return Always(11, true); }, [](const TempBbs& bbs) { return "Cannot use " + bbs.ProgramDir() + "KORVEL.CFG: it is damaged ("; },
     [](const TempBbs& bbs) { return "KORVEL.CFG: " + bbs.ProgramDir() + "KORVEL.CFG is damaged ("; }},
    {"RENEGADE naming nothing",
     [](TempBbs& bbs, std::string&) {
       bbs.SetEnv("RENEGADE", bbs.Root() + "/nowhere");
       return true;
     },
     [](Way) { return Always(5, false); },  // the log's place is in RENEGADE.DAT
     [](const TempBbs& bbs) {
       return "Cannot open " + bbs.Root() + "/nowhere/RENEGADE.DAT (RENEGADE=" + bbs.Root() +
              "/nowhere): No such file or directory";
     },
     [](const TempBbs& bbs) {
       return "RENEGADE.DAT: Cannot open " + bbs.Root() + "/nowhere/RENEGADE.DAT (RENEGADE=" + bbs.Root() +
              "/nowhere): No such file or directory";
     }},
    {"a log directory the door may not write to",
     [](TempBbs& bbs, std::string& why) {
       if (!AsNobody(bbs, why)) return false;
       fs::create_directories(bbs.ProgramDir());
       return GiveTree(bbs.ProgramDir(), bbs.Account) && GiveTree(bbs.LogDir(), ChildAccount{0, 0, 0});
     },
     [](Way) { return Always(5, false); },
     [](const TempBbs& bbs) {
       return "Cannot create " + WithSlash(bbs.LogDir()) + "KORVEL.LOG: Permission denied (running as nobody)";
     },
     [](const TempBbs& bbs) {
       return "log directory: Cannot write in " + WithSlash(bbs.LogDir()) + ": Permission denied (running as nobody)";
     }},
};

class Failures : public ::testing::TestWithParam<Broken> {
 protected:
  void SetUp() override {
    std::string why;
    if (!GetParam().make(bbs_, why)) GTEST_SKIP() << why;
    bbs_.Write();
    plain_ = GetParam().plain(bbs_);
  }
  void TearDown() override {
    // Mounts of the test's own namespace, so that its directories can go.
    ::umount2(NewsOnTmpfs(bbs_).c_str(), MNT_DETACH);
    ::umount2(bbs_.ProgramDir().c_str(), MNT_DETACH);
  }

  // The plain line where the SysOp looks for it: in the log before its
  // end, or in KORVEL.ERR in the current directory (the program's).
  void ExpectReported(Way way) const {
    const std::string log = bbs_.Log(), err = bbs_.ReadProgramFile("KORVEL.ERR");
    if (GetParam().ending(way).logged) {
      const size_t at = log.find(plain_);
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_EQ(LineAt(log, at).substr(0, 2), "# ") << "an event line\n" << log;
      EXPECT_NE(log.find("  END.", at), std::string::npos) << log;
    } else {
      EXPECT_NE(err.find(plain_), std::string::npos) << err;
    }
  }
  int ExitCode(Way way) const { return GetParam().ending(way).exitCode; }

  TempBbs bbs_;
  std::string plain_;
};

TEST_P(Failures, WithoutACallerTheConsoleHasThePlainLine) {
  const RunResult r = bbs_.Run({"READ", "1", "1", "0"});
  EXPECT_EQ(r.ExitCode, ExitCode(kNoCaller)) << r.Out << r.Err;
  const size_t at = r.Out.find(plain_);
  ASSERT_NE(at, std::string::npos) << r.Out;
  EXPECT_EQ(LineAt(r.Out, at).substr(0, 2), "* ") << "a line of its own\n" << r.Out;
  ExpectReported(kNoCaller);
}

TEST_P(Failures, ACallerOnADescriptorOfItsOwnSeesNothingOfIt) {
  DoorProcess door(bbs_, {"READ", std::to_string(kAnsiUser), "1", "38400"});
  ASSERT_TRUE(door.Start()) << door.Error();
  EXPECT_EQ(door.WaitExit(), ExitCode(kOwnDescriptor));
  EXPECT_EQ(door.Bytes().find(plain_), std::string::npos) << Visible(door.Bytes());
  EXPECT_EQ(door.Bytes().find("Cannot"), std::string::npos) << Visible(door.Bytes());
  ExpectReported(kOwnDescriptor);
}

TEST_P(Failures, ACallerOnStandardInputAndOutputSeesNothingOfItStandardErrorHasIt) {
  LoopbackListener listener;
  TcpCaller caller(false, false);
  Background door;
  const int conn = ConnectCaller(listener, caller);
  ASSERT_GE(conn, 0);
  ASSERT_TRUE(StartDoorOnConnection(door, bbs_, {"READ", std::to_string(kAnsiUser), "1", "38400"}, "fd:0", conn));
  EXPECT_EQ(door.Wait(), ExitCode(kStandardIo));
  EXPECT_TRUE(caller.WaitEof());
  EXPECT_EQ(caller.Data().find(plain_), std::string::npos) << Visible(caller.Data());
  EXPECT_EQ(caller.Data().find("Cannot"), std::string::npos) << Visible(caller.Data());
  const std::string err = ReadFileBytes(bbs_.Root() + "/door.err");
  const size_t at = err.find(plain_);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(LineAt(err, at).substr(0, 2), "* ") << "a line of its own\n" << err;
  ExpectReported(kStandardIo);
}

// Names, sizes and times of every file below a directory.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    files[entry.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
  }
  return files;
}

TEST_P(Failures, CheckNamesItAndChangesNothing) {
  const auto before = Tree(bbs_.Root());
  const RunResult r = bbs_.Run({"CHECK"});
  EXPECT_EQ(r.ExitCode, 1) << r.Out;
  EXPECT_NE(r.Out.find("\r\nFAIL  " + GetParam().fail(bbs_)), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(" checks FAIL.\r\n"), std::string::npos) << r.Out;
  EXPECT_EQ(Tree(bbs_.Root()), before);
}

INSTANTIATE_TEST_SUITE_P(SetUp, Failures, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<Broken>& p) { return CaseName(p.param.name); });

// A value out of its range is a damaged file as any other to the functions
// (SETUP shows it as "Invalid Value!", to be set right: SetupE2E).
TEST(DamagedConfiguration, AValueOutOfItsRangeIsRefusedByTheFunctions) {
  TempBbs bbs;
  bbs.PrimeStore();
  std::string cfg = bbs.ReadProgramFile("KORVEL.CFG");
  cfg[598] = 9;  // Memory Swapping
  bbs.WriteProgramFile("KORVEL.CFG", cfg);
  for (const std::vector<std::string>& run : {std::vector<std::string>{"PACK"}, {"POST", "NONE.TXT"}, {"EXPORT", "-1", "OUT"}}) {
    const RunResult r = bbs.Run(run);
    EXPECT_EQ(r.ExitCode, 11) << run[0];
    EXPECT_NE(r.Out.find("KORVEL.CFG: it is damaged (Memory Swapping (K) holds 9, not 0 (None), 1 (Disk) or 2 (EMS))"),
              std::string::npos)
        << r.Out;
  }
  EXPECT_FALSE(fs::exists(bbs.ProgramDir() + "OUT")) << "nothing of the export was made";
}

// SETUP on a configuration whose fields cannot be read: the SysOp is told
// what is wrong and may start again from the defaults; declined, the file
// stays as it is.
TEST(DamagedConfiguration, SetupStartsAgainFromTheDefaultsOnlyWhenAsked) {
  TempBbs fresh;
  fresh.PrimeStore();
  const std::string defaults = fresh.ReadProgramFile("KORVEL.CFG");
  ASSERT_EQ(defaults.size(), NewsConfig::kSize);

  TempBbs bbs;
  bbs.PrimeStore();
  const std::string damaged = defaults + "more";  // a file longer than its record
  bbs.WriteProgramFile("KORVEL.CFG", damaged);
  RunResult r = bbs.RunTool(bbs.Program(), {"SETUP"}, "n");
  EXPECT_EQ(r.ExitCode, 11) << r.Out;
  EXPECT_NE(r.Out.find("KORVEL.CFG is damaged: it holds 1028 bytes; a configuration is 1024."), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("Start again from the defaults? (Y/N): N"), std::string::npos) << r.Out;
  EXPECT_EQ(bbs.ReadProgramFile("KORVEL.CFG"), damaged);

  r = bbs.RunTool(bbs.Program(), {"SETUP"}, "yq");
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_NE(r.Out.find("Setup Interface for KORVEL"), std::string::npos) << r.Out;
  EXPECT_EQ(bbs.ReadProgramFile("KORVEL.CFG"), defaults);
  EXPECT_NE(bbs.Log().find("Started the damaged configuration again from the defaults."), std::string::npos);
  EXPECT_EQ(bbs.Run({"PACK"}).ExitCode, 0) << "the file is sound again";
}

// The demo BBS of tools/demo, made as scripts/demo.sh makes it, passes
// every check, and the check leaves it as it was.
TEST(CheckE2E, TheDemoBbsIsAllOk) {
  // A new installation takes the SysOp's editor (EDITOR) when it has none
  // of its own.
  std::string editor;
  for (const char* name : {"nano", "vi"})
    if (!ProgramDirectory(name).empty()) editor = name;
  if (editor.empty()) GTEST_SKIP() << "no editor (nano, vi) on this system";
  ScratchDir scratch("demo");
  const std::string demo = scratch.Path() + "/demo";
  const RunResult made = RunInDirectory(scratch.Path(), scratch.Path(), "/bin/bash",
                                        {SourceRoot() + "/tools/demo/make-demo.sh", BinDir(), demo}, "",
                                        {{"EDITOR", editor}});
  ASSERT_EQ(made.ExitCode, 0) << made.Out << made.Err;
  const auto before = Tree(demo);
  const std::string door = demo + "/bbs/DOORS/NEWS";
  const RunResult r = RunInDirectory(door, scratch.Path(), "/bin/bash", {"-c", ". ../../../env.sh && ./korvel CHECK"},
                                     "");
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(r.Out.find("FAIL"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\r\nok    RENEGADE.DAT: "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\r\nok    KORVEL.IDX: " + door + "/KORVEL.IDX: 4 items, every one whole"), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("\r\nok    editor: "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(" checks ok.\r\n"), std::string::npos) << r.Out;
  EXPECT_EQ(Tree(demo), before);
}

// A damaged record behind a sound one is named by its number, as READ
// would stop at it.
TEST(CheckE2E, ADamagedRecordIsNamed) {
  TempBbs bbs;
  bbs.PrimeStore();
  std::string index = bbs.ReadProgramFile("KORVEL.IDX");
  ASSERT_GE(index.size(), 200u);
  std::string damaged = index.substr(0, 200);
  damaged[16] ^= 0x01;
  bbs.WriteProgramFile("KORVEL.IDX", index + damaged);
  const auto before = Tree(bbs.Root());
  const RunResult r = bbs.Run({"CHECK"});
  EXPECT_EQ(r.ExitCode, 1) << r.Out;
  const std::string item = "item #" + std::to_string(index.size() / 200);
  EXPECT_NE(r.Out.find("\r\nFAIL  KORVEL.IDX: " + bbs.ProgramDir() + "KORVEL.IDX: " + item +
                       " is damaged: its seal does not match its bytes; READ, LIBRARY, EDIT and EXPORT stop at it"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(Tree(bbs.Root()), before);
}

// KORVEL_LINE_OPTIONS, the words a drop file's line takes, read as start-up
// adds them to the line.
TEST(CheckE2E, LineOptionsAreReadAsTheLineTakesThem) {
  struct Case {
    const char* options;
    std::string line;
  };
  const Case cases[] = {
      {"utf8,telnet", "\r\nok    KORVEL_LINE_OPTIONS: the option words of the line a drop file names\r\n"},
      {"utf9", "\r\nFAIL  KORVEL_LINE_OPTIONS: unknown option \"utf9\" (known: telnet, cp437, utf8, auto); write "
               "option words after commas: telnet and cp437, utf8 or auto.\r\n"},
  };
  for (const Case& c : cases) {
    TempBbs bbs;
    bbs.PrimeStore();
    bbs.SetEnv("KORVEL_LINE_OPTIONS", c.options);
    const RunResult r = bbs.Run({"CHECK"});
    EXPECT_NE(r.Out.find(c.line), std::string::npos) << c.options << "\n" << r.Out;
    if (c.line.find("FAIL") != std::string::npos) EXPECT_EQ(r.ExitCode, 1) << r.Out;
  }
}

}  // namespace
}  // namespace korvel::testing
