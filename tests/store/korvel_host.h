// The real korvel binary in a program directory of its own, against a host
// built by the fixture builder: for tests of the store through whole runs.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture/host_fixture.h"
#include "store/news_record.h"
#include "support/scratch_dir.h"

namespace korvel::testing {

// Opened at its end, so that tellg gives the size to read. A file that cannot be opened gives an
// empty string, the same as an empty file.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The temporary stream is closed at the end of the statement, so a korvel started next finds the
// whole file.
inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<NewsIndexRecord> Records(const std::string& indexBytes) {
  // The division drops a torn tail: 450 bytes hold two records of 200.
  std::vector<NewsIndexRecord> out(indexBytes.size() / NewsIndexRecord::kSize);
  for (size_t i = 0; i < out.size(); ++i)
    std::copy_n(indexBytes.data() + i * NewsIndexRecord::kSize, NewsIndexRecord::kSize, out[i].bytes.data());
  return out;
}

inline std::string TextOf(const NewsIndexRecord& rec, const std::string& data) {
  size_t off = static_cast<size_t>(rec.TextOffset());
  // substr would throw for an offset past the end. A negative offset becomes a huge size_t and
  // ends up here too; a length past the end is cut by substr.
  if (off > data.size()) return "<offset past the end>";
  return data.substr(off, static_cast<size_t>(rec.TextLength()));
}

// A host BBS with a program directory holding a copy of korvel.
class KorvelHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KORVEL_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "KORVEL_BIN_DIR must name the build directory";
    host_.SysopName = "Dravik Quelnor";
    ASSERT_EQ(fixture::WriteHost(host_, root_), "");
    prog_ = root_ + "/prog/";
    std::filesystem::create_directories(prog_);
    std::filesystem::copy_file(std::string(bin) + "/korvel", prog_ + "korvel");
    std::filesystem::permissions(prog_ + "korvel", std::filesystem::perms::owner_all);
    // execve passes env_ and nothing of the test's own environment, so whatever a run needs must
    // be listed here.
    for (auto& [name, value] : fixture::HostEnvironment(host_, root_)) env_.push_back(name + "=" + value);
    env_.push_back("KORVEL_NOW=1993-11-13 10:00:00");
    env_.push_back("PATH=/usr/bin:/bin");
    env_.push_back("HOME=" + root_);
  }

  // Starts korvel with the program directory as working directory; output
  // goes to the named file (or /dev/null). The files it writes are limited
  // to fileSizeLimit_ bytes.
  pid_t Start(const std::vector<std::string>& args, const std::string& outFile = "") {
    std::vector<std::string> argv = {prog_ + "korvel"};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into argv and env_, so neither may change before the fork.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env_) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::string out = outFile.empty() ? "/dev/null" : outFile;
    const rlimit limit{fileSizeLimit_, fileSizeLimit_};
    pid_t pid = ::fork();
    // The child leaves by _exit, so the test's exit handlers and buffered output do not run twice.
    // The code tells which step failed: 120 chdir, 123 the limit, 121 the files, 122 execve.
    if (pid == 0) {
      if (::chdir(prog_.c_str()) != 0) ::_exit(120);
      // Set in the child, so the test itself can still write files of any size.
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
      int in = ::open("/dev/null", O_RDONLY);
      // Opened after the chdir, so a relative outFile lies in the program directory.
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || fd < 0) ::_exit(121);
      ::dup2(in, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execve(cargv[0], cargv.data(), cenv.data());
      ::_exit(122);
    }
    return pid;
  }
  // Exit codes stay below 256 and signals start above 1000, so the two cannot be confused: a run
  // ended by SIGKILL gives 1009.
  static int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }
  int Run(const std::vector<std::string>& args, const std::string& outFile = "") {
    return Wait(Start(args, outFile));
  }
  std::string File(const std::string& name) const { return Slurp(prog_ + name); }
  std::string LogText() const { return Slurp(fixture::LinuxPath(host_.LogDir, root_) + "/KORVEL.LOG"); }
  // Holds for runs started afterwards; one already running keeps its moment.
  void SetNow(const std::string& moment) {
    for (auto& e : env_)
      if (e.rfind("KORVEL_NOW=", 0) == 0) e = "KORVEL_NOW=" + moment;
  }

  fixture::HostDescription host_;
  // Must stay ahead of root_, which is initialised from it.
  ScratchDir scratch_{"storeproc"};
  const std::string root_ = scratch_.Path();
  std::string prog_;
  std::vector<std::string> env_;
  rlim_t fileSizeLimit_ = RLIM_INFINITY;
};

}  // namespace korvel::testing
