// korvel as a Linux program: --help and --version without any BBS, where
// the news directory is, and what `cmake --install` puts in place.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/door_process.h"
#include "support/readme_recipes.h"
#include "support/scratch_dir.h"
#include "support/tcp_caller.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

// A test's scratch directory and the directories it makes in it.
class Scratch {
 public:
  std::string Dir(const std::string& name) const {
    fs::create_directories(Root() + "/" + name);
    return Root() + "/" + name;
  }
  const std::string& Root() const { return dir_.Path(); }

 private:
  ScratchDir dir_{"program"};
};

// Runs a program to its end with exactly `env`; its standard output.
struct Ran {
  // Stays -1 when the program could not be started.
  int code = -1;
  std::string out, err;
};
// Output goes to files rather than pipes, so the child cannot block on a full pipe while nobody
// reads. `program` names the file to execute when it must differ from argv[0]; a test can thus
// start a program under a bare name. O_TRUNC keeps an earlier run's output in the same scratch
// directory from showing up in this one.
Ran RunWith(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            const std::string& scratch, const std::string& program = "") {
  const std::string outName = scratch + "/out", errName = scratch + "/err";
  const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Ran r;
  {
    // The inner scope ends the process object before the descriptors are closed and the files
    // read.
    Background p;
    if (p.Start(argv, env, dir, -1, out, err, program)) r.code = p.Wait();
  }
  close(out);
  close(err);
  r.out = ReadFileBytes(outName);
  r.err = ReadFileBytes(errName);
  return r;
}

TEST(ProgramE2E, HelpAndVersionNeedNoBbsAndNoEnvironment) {
  Scratch s;
  const std::string cwd = s.Dir("cwd"), out = s.Dir("out");
  const Ran help = RunWith({BinDir() + "/korvel", "--help"}, {}, cwd, out);
  EXPECT_EQ(help.code, 0) << help.out << help.err;
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("Usage: korvel FUNCTION [PARAMETERS] [OPTIONS]\n", 0), 0u) << help.out;
  for (const char* setting : {"KORVEL_DIR", "KORVEL_COM<n>", "KORVEL_CONSOLE", "KORVEL_DRIVE_<X>", "DOOR32.SYS",
                              "KORVEL_HOST", "KORVEL_SYSOP_LEVEL", "korvel(1)"})
    EXPECT_NE(help.out.find(setting), std::string::npos) << setting;
  EXPECT_EQ(help.err, "");
  const Ran version = RunWith({BinDir() + "/korvel", "--version"}, {}, cwd, out);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("korvel 3.01\n", 0), 0u) << version.out;
  // The captured output went to `out`, a directory of its own, so anything found in cwd was made
  // by the program.
  EXPECT_TRUE(fs::is_empty(cwd)) << "no news files, no log made";
}

// The news directory: KORVEL_DIR, else the directory of the program as it
// was started, links not resolved, and for a bare name the PATH directory.
// Three directories hold a link to the program each ("first", "second" and
// "bin"); the cases name the directories of the test's scratch directory.
struct NewsDirCase {
  const char* name;
  const char* linkDir;  // started by the link in this directory; "" the program itself
  bool bareName;        // started as "korvel", found through PATH (the none directory, then linkDir)
  bool korvelDir;       // KORVEL_DIR names the directory "named"
  const char* newsDir;
};
void PrintTo(const NewsDirCase& c, std::ostream* os) { *os << c.name; }

const NewsDirCase kNewsDirs[] = {
    {"a link in one door's directory", "first", false, false, "first"},
    {"a link to the same program in another", "second", false, false, "second"},
    {"a bare name found through PATH", "bin", true, false, "bin"},
    {"KORVEL_DIR wherever the program is", "", false, true, "named"},
};

class NewsDirectory : public ::testing::TestWithParam<NewsDirCase> {};

TEST_P(NewsDirectory, TheNewsDirectoryIsFoundThroughKorvelDirASymlinkAndPath) {
  const NewsDirCase& c = GetParam();
  Scratch s;
  TempBbs bbs;
  bbs.Write();
  const std::string program = BinDir() + "/korvel";
  for (const char* door : {"first", "second", "bin"}) fs::create_symlink(program, s.Dir(door) + "/korvel");
  const std::string cwd = s.Dir("cwd");
  const std::string file = *c.linkDir != '\0' ? s.Dir(c.linkDir) + "/korvel" : program;
  std::vector<std::string> env;
  for (const std::string& e : ChildEnvironment(bbs.Environment("")))
    if (e.rfind("PATH=", 0) != 0 || !c.bareName) env.push_back(e);
  if (c.bareName) env.push_back("PATH=" + s.Root() + "/none:" + s.Dir(c.linkDir));
  if (c.korvelDir) env.push_back("KORVEL_DIR=" + s.Dir("named"));
  const Ran r = RunWith({c.bareName ? "korvel" : file, "PACK"}, env, cwd, s.Dir("out"), file);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string newsDir = s.Dir(c.newsDir);
  EXPECT_TRUE(fs::exists(newsDir + "/KORVEL.IDX")) << r.out;
  EXPECT_TRUE(fs::exists(newsDir + "/KORVEL.CFG"));
  EXPECT_FALSE(fs::exists(cwd + "/KORVEL.IDX")) << "never the current directory";
}

INSTANTIATE_TEST_SUITE_P(Starts, NewsDirectory, ::testing::ValuesIn(kNewsDirs),
                         [](const ::testing::TestParamInfo<NewsDirCase>& p) { return CaseName(p.param.name); });

// The settings the programs read from the environment.
std::set<std::string> SettingsInSources() {
  std::set<std::string> names;
  // No closing quote is required, and the name ends at the first character other than a capital or
  // underscore: "KORVEL_DIR=" gives KORVEL_DIR, and "KORVEL_COM1" gives KORVEL_COM.
  static const std::regex literal("\"(KORVEL_[A-Z_]+)");
  for (const auto& entry : fs::recursive_directory_iterator(SourceRoot() + "/src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // The iterators point into this string, so it must be a named variable that outlives the loop.
    const std::string code = text.str();
    for (std::sregex_iterator m(code.begin(), code.end(), literal), end; m != end; ++m) names.insert((*m)[1]);
  }
  return names;
}

TEST(ProgramE2E, InstallPutsTheProgramsAndTheManualPageInPlace) {
  Scratch s;
  const std::string prefix = s.Dir("prefix");
  const std::string command = "cmake --install '" + BinDir() + "' --prefix '" + prefix + "' >'" + s.Root() +
                              "/install.log' 2>&1";
  // Fatal on failure, since all later checks read the installed files.
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFileBytes(s.Root() + "/install.log");
  for (const char* file : {"bin/korvel", "bin/convfmt2", "bin/convfmt3", "share/man/man1/korvel.1"})
    EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  const Ran version = RunWith({prefix + "/bin/korvel", "--version"}, {}, s.Root(), s.Dir("out"));
  EXPECT_EQ(version.out.rfind("korvel 3.01\n", 0), 0u) << version.out;

  // The page formats without a warning and names every setting.
  const std::string page = prefix + "/share/man/man1/korvel.1";
  const Ran formatted = RunWith({"/usr/bin/groff", "-man", "-Tutf8", "-ww", page}, {}, s.Root(), s.Dir("out"));
  // Skips only what follows; the install checks above have already counted. 127 is the usual exit
  // code for a command not found.
  if (formatted.code == -1 || formatted.code == 127) GTEST_SKIP() << "no groff (scripts/install-deps.sh)";
  EXPECT_EQ(formatted.code, 0);
  // groff can warn and still exit with 0, so its error output must be empty too.
  EXPECT_EQ(formatted.err, "");
  const std::string source = ReadFileBytes(page);
  const std::string readme = ReadFileBytes(SourceRoot() + "/README.md");
  const std::set<std::string> settings = SettingsInSources();
  // Guards the loop below, which would pass without checking anything if the scan found no names.
  EXPECT_TRUE(settings.count("KORVEL_DIR") && settings.count("KORVEL_CONSOLE") && settings.count("KORVEL_COM"));
  for (const std::string& setting : settings) {
    EXPECT_NE(source.find(setting), std::string::npos) << setting << " is not in the manual page";
    EXPECT_NE(readme.find(setting), std::string::npos) << setting << " is not in the README";
  }
}

}  // namespace
}  // namespace korvel::testing
