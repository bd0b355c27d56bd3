// The real korvel binary against a host built by the fixture builder: POSTs
// from many processes at once, PACK's console output, and PACK killed at
// arbitrary moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture/host_fixture.h"
#include "store/news_record.h"
#include "store/seal.h"
#include "store/korvel_host.h"
#include "support/counted_texts.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(KorvelHost, ConcurrentPostsAllLandWhole) {
  ASSERT_EQ(Run({"PACK"}), 0) << "first run creates the news files";
  const std::string installIndex = File("KORVEL.IDX");
  ASSERT_EQ(installIndex.size(), NewsIndexRecord::kSize);

  constexpr int kPosts = 40;
  std::map<std::string, std::string> texts;  // title -> text
  for (int i = 0; i < kPosts; ++i) {
    std::string title = "Post" + std::to_string(i);
    std::string text;
    // Some texts span several copy blocks so that interleaving would show.
    size_t lines = (i % 5 == 0) ? 3000 : static_cast<size_t>(1 + i * 7);
    for (size_t n = 0; n < lines; ++n) text += title + " line " + std::to_string(n) + "\r\n";
    texts[title] = text;
    Spit(prog_ + "in" + std::to_string(i) + ".txt", text);
  }
  std::vector<pid_t> pids;
  for (int i = 0; i < kPosts; ++i)
    pids.push_back(Start({"POST", "in" + std::to_string(i) + ".txt", "/T\"Post" + std::to_string(i) + "\""}));
  for (pid_t pid : pids) EXPECT_EQ(Wait(pid), 0);

  std::vector<NewsIndexRecord> records = Records(File("KORVEL.IDX"));
  const std::string data = File("KORVEL.DAT");
  ASSERT_EQ(records.size(), static_cast<size_t>(kPosts + 1));
  EXPECT_EQ(records[0].Title(), "Quelnor NEWS Door Installation");
  std::map<std::string, int> seen;
  int64_t textBytes = records[0].TextLength();
  for (size_t i = 1; i < records.size(); ++i) {
    const NewsIndexRecord& rec = records[i];
    SCOPED_TRACE(rec.Title());
    EXPECT_TRUE(CheckSeal(rec));
    ASSERT_EQ(texts.count(rec.Title()), 1u);
    EXPECT_EQ(TextOf(rec, data), texts[rec.Title()]);
    ++seen[rec.Title()];
    textBytes += rec.TextLength();
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kPosts)) << "every post exactly once";
  EXPECT_EQ(static_cast<int64_t>(data.size()), textBytes) << "no text written twice or torn";
}

TEST_F(KorvelHost, PostReportAndMissingFile) {
  ASSERT_EQ(Run({"PACK"}), 0);
  Spit(prog_ + "today.txt", "Hello\r\n");
  ASSERT_EQ(Run({"POST", "today.txt", "/D:14", "/P:5", "/A", "/S:s50*f30"}, root_ + "/post.out"), 0);
  const std::string out = Slurp(root_ + "/post.out");
  auto pad = [](std::string text) { return text + std::string(34 - text.size(), ' '); };
  // The console acts on every "|" as a colour code: the ACS "s50|f30" shows
  // as "s50" + "0" ("|f3" is colour 0) and keeps the padding of the full text.
  const std::string expected =
      "From .....: " + pad("Dravik Quelnor") + "Abortable : Yes\n\r" +
      "Title ....: " + pad("Autoposted News") + "Read Once : Yes\n\r" +
      "Security .: s500" + std::string(34 - 7, ' ') + "Deletion .: 14 days\n\r" +
      "Pause ....: 5 seconds\r\n" +
      "\n\r+ Posted news from file \"TODAY.TXT\".\r\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(LogText().find("  Posted news file from text \"TODAY.TXT\".\r\n"), std::string::npos);

  const std::string indexBefore = File("KORVEL.IDX");
  ASSERT_EQ(Run({"POST", "nothere.txt"}, root_ + "/missing.out"), 2);
  EXPECT_NE(Slurp(root_ + "/missing.out").find("* Could not open file to post \"NOTHERE.TXT\".\r\n"),
            std::string::npos);
  EXPECT_NE(LogText().find("  * Error posting news from text \"NOTHERE.TXT\".\r\n"), std::string::npos);
  EXPECT_EQ(File("KORVEL.IDX"), indexBefore);
  // TODAY.TXT exists, so the pattern matches a file; it is still no name to open.
  ASSERT_EQ(Run({"POST", "tod?y.*"}, root_ + "/pattern.out"), 2);
  EXPECT_NE(Slurp(root_ + "/pattern.out").find("* Could not open file to post \"TOD?Y.*\".\r\n"),
            std::string::npos);
  EXPECT_EQ(File("KORVEL.IDX"), indexBefore);
}

// Texts shorter than the ones POST starts from (the title "Autoposted News",
// the SysOp as author) leave nothing of those behind them: zeros, sealed.
TEST_F(KorvelHost, PostWithShortTextsLeavesZerosBehindThem) {
  ASSERT_EQ(Run({"PACK"}), 0);
  Spit(prog_ + "short.txt", "Hello\r\n");
  ASSERT_EQ(Run({"POST", "short.txt", "/T\"Strace\"", "/F\"Al\""}), 0);
  const std::vector<NewsIndexRecord> records = Records(File("KORVEL.IDX"));
  ASSERT_EQ(records.size(), 2u);
  const NewsIndexRecord& rec = records[1];
  EXPECT_EQ(rec.Title(), "Strace");
  EXPECT_EQ(rec.Author(), "Al");
  EXPECT_TRUE(CheckSeal(rec));
  EXPECT_EQ(BytesBehindTexts(rec), "");
}

TEST_F(KorvelHost, PackConsoleShowsProgressAndCount) {
  ASSERT_EQ(Run({"PACK"}), 0);
  Spit(prog_ + "a.txt", "text\r\n");
  ASSERT_EQ(Run({"POST", "a.txt", "/D:1"}), 0);  // runs out on the next day
  ASSERT_EQ(Run({"POST", "a.txt"}), 0);
  // Three records: the installation item (7 days, kept) and the two posts.
  SetNow("1993-11-14 10:00:00");
  ASSERT_EQ(Run({"PACK"}, root_ + "/pack.out"), 0);
  const std::string out = Slurp(root_ + "/pack.out");
  EXPECT_NE(out.find("Packing data file \"KORVEL\"...  33%\b\b\b\b 67%\b\b\b\b100%\b\b\b\bComplete.\r\n"
                     "Deleted: 1\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(LogText().find("  Deleted: 1\r\n"), std::string::npos);
  EXPECT_EQ(Records(File("KORVEL.IDX")).size(), 2u);
}

// Keeps new entries out of a directory for the life of the object: read-only
// permissions for an ordinary user, the immutable flag for root (who is not
// stopped by permissions). Works() is false where neither is possible.
class ClosedDirectory {
 public:
  explicit ClosedDirectory(const std::string& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      works_ = ::chmod(dir_.c_str(), 0555) == 0;
      return;
    }
    fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
    int closed = flags_ | FS_IMMUTABLE_FL;
    works_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &closed) == 0;
  }
  ~ClosedDirectory() {
    if (::geteuid() != 0) ::chmod(dir_.c_str(), 0755);
    if (fd_ >= 0) {
      if (works_) ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
      ::close(fd_);
    }
  }
  bool Works() const { return works_; }

 private:
  std::string dir_;
  int fd_ = -1;
  int flags_ = 0;
  bool works_ = false;
};

TEST_F(KorvelHost, PackWithoutItsTemporaryFilesLeavesTheStoreAlone) {
  ASSERT_EQ(Run({"PACK"}), 0);
  Spit(prog_ + "a.txt", "text\r\n");
  ASSERT_EQ(Run({"POST", "a.txt", "/D:1"}), 0);
  SetNow("1993-11-20 10:00:00");  // the post has run out: PACK would drop it
  const std::string index = File("KORVEL.IDX"), data = File("KORVEL.DAT");
  {
    ClosedDirectory closed(prog_);
    if (!closed.Works()) GTEST_SKIP() << "cannot keep files out of " << prog_;
    EXPECT_EQ(Run({"PACK"}, root_ + "/pack.out"), 100);
  }
  const std::string out = Slurp(root_ + "/pack.out");
  EXPECT_NE(out.find("* Error opening temporary packing file.\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Packing data file"), std::string::npos) << out;
  EXPECT_EQ(File("KORVEL.IDX"), index);
  EXPECT_EQ(File("KORVEL.DAT"), data);
  EXPECT_FALSE(fs::exists(prog_ + "KORVEL.PDA"));
  EXPECT_FALSE(fs::exists(prog_ + "KORVEL.PID"));
  // What could not be made is said in plain words, and nothing was packed.
  const std::string log = LogText();
  const size_t mode = log.rfind("  Mode: PACK \r\n# ");
  ASSERT_NE(mode, std::string::npos) << log;
  const size_t said = log.find("  Cannot create " + prog_ + "KORVEL.PDA: ", mode);
  EXPECT_EQ(log.find("\r\n", mode + 15), log.find("\r\n", said)) << "the line right after the mode\n" << log;
  EXPECT_NE(log.find(".\r\n% ", said), std::string::npos) << log;
  EXPECT_NE(out.find("* Cannot create " + prog_ + "KORVEL.PDA: "), std::string::npos) << out;
  EXPECT_EQ(log.find("Deleted:", mode), std::string::npos) << log;
}

TEST_F(KorvelHost, KilledPackLeavesOldOrNewStore) {
  ASSERT_EQ(Run({"PACK"}), 0);
  // A store large enough for PACK to take a while: many items, a third of
  // them deleted, and dead bytes between the texts.
  std::string body;
  for (int n = 0; n < 40; ++n) body += "A line of news text that fills the data file up.  " + std::to_string(n) + "\r\n";
  Spit(prog_ + "big.txt", body);
  ASSERT_EQ(Run({"POST", "big.txt", "/T\"First\""}), 0);
  ASSERT_EQ(Run({"POST", "big.txt", "/T\"Second\""}), 0);
  // Grow the store by doubling it: the two files are appended to themselves
  // with the copied records pointing at the copied texts, then resealed.
  {
    std::string idx = File("KORVEL.IDX"), dat = File("KORVEL.DAT");
    while (dat.size() < (12u << 20)) {
      std::vector<NewsIndexRecord> recs = Records(idx);
      int32_t shift = static_cast<int32_t>(dat.size());
      for (NewsIndexRecord& r : recs) {
        r.SetTextOffset(r.TextOffset() + shift);
        ApplySeal(r);
        idx.append(reinterpret_cast<const char*>(r.bytes.data()), NewsIndexRecord::kSize);
      }
      dat += dat;
      dat += "dead bytes between the copies\r\n";
    }
    // Mark every third record deleted.
    std::vector<NewsIndexRecord> recs = Records(idx);
    for (size_t i = 0; i < recs.size(); i += 3) {
      recs[i].SetDeleted(true);
      std::copy_n(recs[i].bytes.data(), NewsIndexRecord::kSize, idx.data() + i * NewsIndexRecord::kSize);
    }
    Spit(prog_ + "KORVEL.IDX", idx);
    Spit(prog_ + "KORVEL.DAT", dat);
  }
  const std::string oldIdx = File("KORVEL.IDX"), oldDat = File("KORVEL.DAT");
  for (const NewsIndexRecord& r : Records(oldIdx)) ASSERT_TRUE(r.Deleted() || CheckSeal(r));

  // The new store, from one uninterrupted PACK; and how long one takes.
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({"PACK"}), 0);
  const auto full = std::chrono::steady_clock::now() - started;
  const std::string newIdx = File("KORVEL.IDX"), newDat = File("KORVEL.DAT");
  ASSERT_LT(newIdx.size(), oldIdx.size());
  ASSERT_LT(newDat.size(), oldDat.size());
  std::vector<NewsIndexRecord> kept;
  for (const NewsIndexRecord& r : Records(oldIdx))
    if (!r.Deleted()) kept.push_back(r);
  std::vector<NewsIndexRecord> packed = Records(newIdx);
  ASSERT_EQ(packed.size(), kept.size());
  for (size_t i = 0; i < packed.size(); ++i) {
    ASSERT_TRUE(CheckSeal(packed[i])) << i;
    ASSERT_EQ(packed[i].Title(), kept[i].Title()) << i;
    ASSERT_EQ(TextOf(packed[i], newDat), TextOf(kept[i], oldDat)) << i;
  }

  const int kIterations = 40;
  int oldSeen = 0, newSeen = 0;
  for (int i = 0; i < kIterations; ++i) {
    SCOPED_TRACE("iteration " + std::to_string(i));
    Spit(prog_ + "KORVEL.IDX", oldIdx);
    Spit(prog_ + "KORVEL.DAT", oldDat);
    pid_t pid = Start({"PACK"});
    // Spread the kills over the whole run, a little beyond its end.
    std::this_thread::sleep_for(full * (i + 1) / kIterations * 11 / 10);
    ::kill(pid, SIGKILL);
    Wait(pid);
    // The next start of korvel puts the store in order before anything else.
    ASSERT_EQ(Run({"PACK", "HELP"}), 0);
    const std::string idx = File("KORVEL.IDX"), dat = File("KORVEL.DAT");
    bool isOld = idx == oldIdx && dat == oldDat;
    bool isNew = idx == newIdx && dat == newDat;
    ASSERT_TRUE(isOld || isNew) << "index " << idx.size() << " bytes, data " << dat.size() << " bytes";
    oldSeen += isOld;
    newSeen += isNew;
    for (const char* leftover : {"KORVEL.PID", "KORVEL.PDA", "KORVEL.PCK"})
      ASSERT_FALSE(fs::exists(prog_ + leftover)) << leftover;
  }
  // Not an assertion on timing: just what the kills hit.
  std::printf("killed PACK: %d times the old store, %d times the new one\n", oldSeen, newSeen);
}

}  // namespace
}  // namespace korvel::testing
