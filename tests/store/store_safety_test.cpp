// The real korvel binary where saving can go wrong: a POST that waits for
// the lock while a pack dies after its commit, a full disk, the file-size
// limit, a leftover that cannot be removed, and POSTs killed at random
// moments while others post and pack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/korvel_host.h"
#include "store/news_record.h"
#include "store/seal.h"
#include "support/mount_namespace.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

// Waits (up to ten seconds) until the process is blocked in one of the
// system calls; what it does there is then known.
bool BlockedIn(pid_t pid, std::set<long> calls) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream in(path);
    long number = -1;
    if (in >> number && calls.count(number) != 0) return true;
    ::poll(nullptr, 0, 10);
  }
  return false;
}

std::set<long> OpenCalls() {
#ifdef SYS_open
  return {SYS_openat, SYS_open};
#else
  return {SYS_openat};
#endif
}

// Counts the lines of the log that hold the text.
int Lines(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class StoreSafety : public KorvelHost {
 protected:
  // A text whose every line names its item.
  static std::string TextNaming(const std::string& title, size_t lines) {
    std::string text;
    for (size_t n = 0; n < lines; ++n) text += "This is " + title + ", line " + std::to_string(n) + ".\r\n";
    return text;
  }
  static std::string TextNamingOfSize(const std::string& title, size_t bytes) {
    std::string text;
    for (size_t n = 0; text.size() < bytes; ++n) text += "This is " + title + ", line " + std::to_string(n) + ".\r\n";
    return text;
  }
  int Post(const std::string& title, const std::string& text, const std::vector<std::string>& more = {}) {
    const std::string file = root_ + "/" + title + ".txt";
    Spit(file, text);
    std::vector<std::string> args = {"POST", file, "/T\"" + title + "\""};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const NewsIndexRecord& rec : Records(File("KORVEL.IDX"))) titles.push_back(rec.Title());
    return titles;
  }
};

TEST_F(StoreSafety, PostWaitingForTheLockFinishesThePackThatDiedAfterItsCommit) {
  ASSERT_EQ(Run({"PACK"}), 0);
  ASSERT_EQ(Post("Kept", "kept\r\n"), 0);
  ASSERT_EQ(Post("Expiring", "expiring\r\n", {"/D:1"}), 0);
  const std::string oldIndex = File("KORVEL.IDX"), oldData = File("KORVEL.DAT");
  SetNow("1993-11-15 10:00:00");
  ASSERT_EQ(Run({"PACK"}), 0);
  const std::string newIndex = File("KORVEL.IDX"), newData = File("KORVEL.DAT");
  ASSERT_EQ(Records(newIndex).size(), 2u);
  Spit(prog_ + "KORVEL.IDX", oldIndex);
  Spit(prog_ + "KORVEL.DAT", oldData);

  // The POST is held past its start-up (and its recovery there) at its first
  // look at the configuration file, a named pipe for the moment.
  const std::string config = File("KORVEL.CFG");
  const std::string pipe = root_ + "/config-pipe";
  ASSERT_EQ(::unlink((prog_ + "KORVEL.CFG").c_str()), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(::link(pipe.c_str(), (prog_ + "KORVEL.CFG").c_str()), 0);
  Spit(root_ + "/late.txt", "posted late\r\n");
  pid_t post = Start({"POST", root_ + "/late.txt", "/T\"Late\""});
  ASSERT_TRUE(BlockedIn(post, OpenCalls()));

  // Meanwhile a PACK takes the lock, commits and dies before its renames.
  int lock = ::open((prog_ + "KORVEL.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  Spit(prog_ + "KORVEL.PDA", newData);
  Spit(prog_ + "KORVEL.PID", newIndex);
  Spit(prog_ + "KORVEL.PCK", "");
  Spit(prog_ + "config.new", config);
  ASSERT_EQ(::rename((prog_ + "config.new").c_str(), (prog_ + "KORVEL.CFG").c_str()), 0);
  int writer = ::open(pipe.c_str(), O_WRONLY);  // lets the POST's look go on
  ASSERT_GE(writer, 0);
  ::close(writer);
  ASSERT_TRUE(BlockedIn(post, {SYS_flock})) << "the POST waits for the lock";
  ::close(lock);
  ASSERT_EQ(Wait(post), 0);

  ASSERT_EQ(Run({"PACK", "HELP"}), 0);  // a later run's recovery finds nothing to do
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Quelnor NEWS Door Installation", "Kept", "Late"}));
  std::vector<NewsIndexRecord> records = Records(File("KORVEL.IDX"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(TextOf(records[2], File("KORVEL.DAT")), "posted late\r\n");
  for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
    EXPECT_FALSE(fs::exists(prog_ + leftover)) << leftover;
}

TEST_F(StoreSafety, PostOnAFullDiskLeavesNothingAndPackMakesRoomAgain) {
  const std::string disk = root_ + "/disk/";
  fs::create_directories(disk);
  std::string why;
  if (!MountTmpfs(disk, "2m", false, why)) GTEST_SKIP() << why;
  // The program directory on the small disk: korvel through a link there.
  prog_ = disk;
  fs::create_symlink(root_ + "/prog/korvel", prog_ + "korvel");
  ASSERT_EQ(Run({"PACK"}), 0);
  const std::string big = TextNamingOfSize("Big", 1100000);
  ASSERT_EQ(Post("Big", big, {"/D:1"}), 0);
  const std::string index = File("KORVEL.IDX"), data = File("KORVEL.DAT");

  const std::string second = TextNamingOfSize("Second", 1100000);
  EXPECT_EQ(Post("Second", second), 101);
  EXPECT_TRUE(File("KORVEL.IDX") == index);
  EXPECT_TRUE(File("KORVEL.DAT") == data) << File("KORVEL.DAT").size() << " bytes, " << data.size() << " before";
  EXPECT_EQ(Lines(LogText(), "  Exited with error 101 at "), 1) << LogText();

  SetNow("1993-11-15 10:00:00");  // the first post has run out
  EXPECT_EQ(Run({"PACK"}), 0);
  EXPECT_EQ(Post("Second", second), 0);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Quelnor NEWS Door Installation", "Second"}));
  ::umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(StoreSafety, FileSizeLimitIsAWriteErrorThatLeavesNothing) {
  ASSERT_EQ(Run({"PACK"}), 0);
  ASSERT_EQ(Post("First", TextNaming("First", 1000)), 0);
  ASSERT_EQ(Post("Second", TextNaming("Second", 1000), {"/D:1"}), 0);
  const std::string index = File("KORVEL.IDX"), data = File("KORVEL.DAT");

  fileSizeLimit_ = data.size() + 1000;
  EXPECT_EQ(Post("Third", TextNaming("Third", 1000)), 101);
  EXPECT_TRUE(File("KORVEL.IDX") == index);
  EXPECT_TRUE(File("KORVEL.DAT") == data) << File("KORVEL.DAT").size() << " bytes, " << data.size() << " before";
  EXPECT_EQ(Lines(LogText(), "  Exited with error 101 at "), 1) << LogText();
  EXPECT_NE(File("KORVEL.ERR").find("**> Runtime error #101, @ location "), std::string::npos);

  // PACK's new data file runs into the limit: the new files go, the old
  // store stays.
  SetNow("1993-11-15 10:00:00");
  fileSizeLimit_ = 20000;
  EXPECT_EQ(Run({"PACK"}), 101);
  EXPECT_TRUE(File("KORVEL.IDX") == index);
  EXPECT_TRUE(File("KORVEL.DAT") == data);
  for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
    EXPECT_FALSE(fs::exists(prog_ + leftover)) << leftover;
  EXPECT_EQ(Lines(LogText(), "  Exited with error 101 at "), 2) << LogText();
}

TEST_F(StoreSafety, LeftoverThatCannotBeRemovedStopsOnlyPack) {
  ASSERT_EQ(Run({"PACK"}), 0);
  fs::create_directory(prog_ + "KORVEL.PDA");
  Spit(prog_ + "KORVEL.PDA/inside", "x");
  const std::string leftover = "  Cannot remove leftover packing file \"KORVEL.PDA\".";

  ASSERT_EQ(Post("Posted", "posted\r\n"), 0);
  EXPECT_EQ(Lines(LogText(), leftover), 1) << "once in the run";
  EXPECT_EQ(Run({"EXPORT", "-2", "out.ans"}), 0);
  EXPECT_NE(File("out.ans").find("posted"), std::string::npos);
  EXPECT_EQ(Lines(LogText(), leftover), 2);

  const std::string index = File("KORVEL.IDX"), data = File("KORVEL.DAT");
  EXPECT_EQ(Run({"PACK"}, root_ + "/pack.out"), 100);
  EXPECT_NE(Slurp(root_ + "/pack.out").find("* Error opening temporary packing file.\r\n"), std::string::npos);
  EXPECT_EQ(File("KORVEL.IDX"), index);
  EXPECT_EQ(File("KORVEL.DAT"), data);
}

TEST_F(StoreSafety, PostsKilledAtRandomMomentsUnderLoadLoseNothingSaved) {
  ASSERT_EQ(Run({"PACK"}), 0);
  // How long a POST takes here, to spread the kills over whole runs.
  Spit(root_ + "/timing.txt", TextNaming("Timing", 1000));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({"POST", root_ + "/timing.txt", "/T\"Timing\""}), 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(20240613);
  std::map<std::string, std::string> saved;  // title -> text of every POST that exited 0
  int killed = 0;
  for (int round = 0; round < 25; ++round) {
    // Four POSTs and a PACK at once, which make each other wait; three of
    // the POSTs, and every other PACK, are killed at some moment of their
    // run. A PACK killed after its commit is finished by whoever comes next.
    std::vector<std::pair<pid_t, std::string>> posts;
    std::map<std::string, std::string> texts;
    for (int i = 0; i < 4; ++i) {
      const std::string title = "R" + std::to_string(round) + "P" + std::to_string(i);
      texts[title] = TextNaming(title, 50 + random() % 3000);
      Spit(root_ + "/" + title + ".txt", texts[title]);
    }
    for (const auto& [title, text] : texts)
      posts.emplace_back(Start({"POST", root_ + "/" + title + ".txt", "/T\"" + title + "\""}), title);
    pid_t pack = Start({"PACK"});
    const auto launched = std::chrono::steady_clock::now();
    std::vector<std::chrono::microseconds> moments;
    for (int i = 0; i < 3; ++i) moments.push_back(span * static_cast<int>(random() % 1000) / 400);
    std::sort(moments.begin(), moments.end());
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_until(launched + moments[static_cast<size_t>(i)]);
      ::kill(posts[static_cast<size_t>(i)].first, SIGKILL);
    }
    if (round % 2 == 1) ::kill(pack, SIGKILL);
    for (auto& [pid, title] : posts) {
      int code = Wait(pid);
      if (code == 0) saved[title] = texts[title];
      killed += code == 1000 + SIGKILL;
    }
    const int packed = Wait(pack);
    EXPECT_TRUE(packed == 0 || (round % 2 == 1 && packed == 1000 + SIGKILL)) << packed;
  }
  ASSERT_EQ(Run({"PACK", "HELP"}), 0);
  const std::vector<NewsIndexRecord> records = Records(File("KORVEL.IDX"));
  const std::string data = File("KORVEL.DAT");
  EXPECT_EQ(File("KORVEL.IDX").size() % NewsIndexRecord::kSize, 0u);
  std::map<std::string, int> seen;
  for (const NewsIndexRecord& rec : records) {
    if (rec.Title() == "Quelnor NEWS Door Installation" || rec.Title() == "Timing") continue;
    SCOPED_TRACE(rec.Title());
    EXPECT_TRUE(CheckSeal(rec));
    const std::string text = TextOf(rec, data);
    EXPECT_EQ(text, TextNaming(rec.Title(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))));
    ++seen[rec.Title()];
  }
  for (const auto& [title, text] : saved) {
    EXPECT_EQ(seen[title], 1) << title << " exited 0";
  }
  for (const auto& [title, count] : seen) EXPECT_EQ(count, 1) << title;
  // Not an assertion on timing: just what the kills hit.
  std::printf("POST takes %lld us; %zu posts saved, %d killed\n", static_cast<long long>(span.count()),
              saved.size(), killed);
}

}  // namespace
}  // namespace korvel::testing
