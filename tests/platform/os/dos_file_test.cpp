/*
 * Tests file access with DOS paths, DOS error numbers and DOS sharing modes on a real Linux
 * directory, mapped to drive E. The Try calls return an error number and leave the program
 * running, while the checked calls, such as Open and ReadExact, end it through the exit chain, so
 * those are run in a child process by EXPECT_EXIT. Other tests follow the bytes through the
 * buffers, where reads, writes, seeks and truncation must agree on one position. Reading lines,
 * erasing and renaming come last.
 */
#include "platform/os/dos_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/exit_chain.h"
#include "support/scratch_dir.h"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ + "/News");
    setenv("KORVEL_DRIVE_E", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KORVEL_DRIVE_E");
  }
  void Put(const std::string& rel, const std::string& bytes) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
  }
  // Reads through the standard library and not through DosFile, so a fault in the class cannot
  // hide itself from the check.
  std::string Get(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  testing::ScratchDir scratch_{"file"};
  const std::string root_ = scratch_.Path();
};

TEST_F(DosFileTest, OpenErrorsAreDosNumbers) {
  Put("News/KORVEL.IDX", "x");
  DosFile f;
  // A missing last name in a directory that exists is kFileNotFound. A part of the path before it
  // that is missing, or is a file, gives kPathNotFound, as the next two lines show.
  EXPECT_EQ(f.TryOpen("E:\\NEWS\\MISSING.IDX"), rte::kFileNotFound);
  EXPECT_EQ(f.TryOpen("E:\\NOWHERE\\KORVEL.IDX"), rte::kPathNotFound);
  EXPECT_EQ(f.TryOpen("E:\\NEWS\\KORVEL.IDX\\X"), rte::kPathNotFound);
  EXPECT_EQ(f.TryOpen("E:\\NEWS"), rte::kAccessDenied);
  EXPECT_EQ(f.TryCreate("E:\\NOWHERE\\NEW.DAT"), rte::kPathNotFound);
  EXPECT_EQ(f.TryCreate("E:\\NEWS"), rte::kAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.TryOpen("e:\\news\\korvel.idx", mode::kReadDenyNone), 0);
  // HostName has the spelling found on disk, not the small letters that were passed in.
  EXPECT_EQ(f.HostName(), root_ + "/News/KORVEL.IDX");
}

// A failed open keeps the system's reason and says, in plain words, what
// it was, on which file and why.
TEST_F(DosFileTest, AFailedOpenSaysWhatWhereAndWhy) {
  Put("News/KORVEL.IDX", "x");
  const std::string news = root_ + "/News";
  struct Case {
    std::function<int(DosFile&)> open;
    int reason;
    std::string text;
  };
  // The system's reason and the DOS number do not map one to one: ENOENT stands behind both a
  // missing file and a missing directory. In the texts, the parts of a path that exist have their
  // spelling on disk, and the missing ones stay as given, so News appears beside MISSING.IDX. A
  // failed append speaks of creating.
  const Case cases[] = {
      {[](DosFile& f) { return f.TryOpen("E:\\NEWS\\MISSING.IDX", mode::kReadDenyNone); }, ENOENT,
       "Cannot open " + news + "/MISSING.IDX for reading: No such file or directory"},
      {[](DosFile& f) { return f.TryOpen("E:\\NEWS\\MISSING.IDX", mode::kReadWriteDenyNone); }, ENOENT,
       "Cannot open " + news + "/MISSING.IDX for reading and writing: No such file or directory"},
      {[](DosFile& f) { return f.TryCreate("E:\\NOWHERE\\NEW.DAT"); }, ENOENT,
       "Cannot create " + root_ + "/NOWHERE/NEW.DAT: No such file or directory"},
      {[](DosFile& f) { return f.TryAppend("E:\\NEWS\\KORVEL.IDX\\X"); }, ENOTDIR,
       "Cannot create " + news + "/KORVEL.IDX/X: Not a directory"},
      {[](DosFile& f) { return f.TryOpen("E:\\NEWS"); }, EISDIR,
       "Cannot open " + news + " for reading and writing: Is a directory"},
      {[](DosFile& f) { return f.TryCreate("E:\\NEWS"); }, EISDIR, "Cannot create " + news + ": Is a directory"},
  };
  for (const Case& c : cases) {
    DosFile f;
    ASSERT_NE(c.open(f), 0) << c.text;
    EXPECT_EQ(f.SystemError(), c.reason) << c.text;
    EXPECT_EQ(f.FailureText(), c.text);
  }
  DosFile f;
  ASSERT_EQ(f.TryOpen("E:\\NEWS\\KORVEL.IDX"), 0);
  EXPECT_EQ(f.SystemError(), 0) << "an open that succeeds leaves no reason behind";
}

// The exit report's view of the failure that ends the run.
void SayWhy() {
  // The reason is read while the exit procedures run. It goes straight to descriptor 2, where the
  // death test collects the text to match.
  const std::string why = CurrentExit().why;
  ssize_t ignored = ::write(2, why.data(), why.size());
  (void)ignored;
}

TEST_F(DosFileTest, AFileShorterThanItsRecordEndsTheRunSayingWhereItEnds) {
  Put("News/SHORT.DAT", "0123456789");
  const std::string path = root_ + "/News/SHORT.DAT";
  // Sixteen bytes from position 4 would need 20, and the file has 10. The pattern is tied at both
  // ends, so the message must be the only output on standard error. The exit procedure is pushed
  // in the child process alone and does not stay behind for other tests.
  EXPECT_EXIT(
      {
        PushExitProc(SayWhy);
        DosFile f;
        f.Open("E:\\NEWS\\SHORT.DAT", mode::kReadDenyNone);
        char record[16];
        f.Seek(4);
        f.ReadExact(record, sizeof record);
      },
      ::testing::ExitedWithCode(rte::kDiskRead),
      "^Cannot read 16 bytes at byte 4 of " + path + ": the file ends at byte 10$");
}

TEST_F(DosFileTest, PermissionDeniedIsFive) {
  // Permission bits do not stop root, so the open below would succeed and the test would fail for
  // no reason.
  if (geteuid() == 0) GTEST_SKIP() << "root is never denied";
  Put("News/LOCKED.DAT", "x");
  chmod((root_ + "/News/LOCKED.DAT").c_str(), 0);
  DosFile f;
  EXPECT_EQ(f.TryOpen("E:\\NEWS\\LOCKED.DAT"), rte::kAccessDenied);
}

TEST_F(DosFileTest, AnOutputFileIsARegularFileOnly) {
  Put("News/OLD.TXT", "kept");
  ASSERT_EQ(mkfifo((root_ + "/News/PIPE").c_str(), 0644), 0);
  // A pipe with a reader would take the bytes: it is refused all the same.
  int reader = open((root_ + "/News/PIPE").c_str(), O_RDONLY | O_NONBLOCK);
  // With O_NONBLOCK the read end opens at once; without it the call would wait for a writer.
  ASSERT_GE(reader, 0);
  // A link is judged by what it leads to: this one sits in an ordinary directory but ends at a
  // device.
  ASSERT_EQ(symlink("/dev/null", (root_ + "/News/NULL").c_str()), 0);
  DosFile f;
  bool existed = true;
  const struct {
    const char* name;
    int error;
  } refused[] = {
      {"E:\\NEWS", rte::kAccessDenied},          {"/dev/null", rte::kAccessDenied},
      {"E:\\NEWS\\NULL", rte::kAccessDenied},    {"E:\\NEWS\\PIPE", rte::kAccessDenied},
      {"E:\\NEWS\\*.TXT", rte::kPathNotFound},   {"E:\\NOWHERE\\NEW.TXT", rte::kPathNotFound},
      {"E:\\NEWS\\OLD.TXT\\NEW.TXT", rte::kPathNotFound}, {"", rte::kFileNotFound},
  };
  // One object serves for the whole table, which works only because a refused open leaves it
  // closed.
  for (const auto& r : refused) {
    EXPECT_EQ(f.TryOpenOutput(r.name, existed), r.error) << r.name;
    EXPECT_FALSE(f.IsOpen()) << r.name;
  }
  char byte;
  // Zero means that no writer is there and -1 that nothing is waiting; only a byte that got
  // through would give 1.
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing reached the pipe";
  close(reader);

  // An existing file is opened as it is; a missing one is created.
  ASSERT_EQ(f.TryOpenOutput("e:\\news\\old.txt", existed), 0);
  EXPECT_TRUE(existed);
  f.Close();
  // Opened and closed without a write, the file keeps its text, so the open did not cut it to
  // nothing.
  EXPECT_EQ(Get("News/OLD.TXT"), "kept");
  ASSERT_EQ(f.TryOpenOutput("E:\\NEWS\\NEW.TXT", existed), 0);
  EXPECT_FALSE(existed);
  f.WriteText("new");
  f.Close();
  EXPECT_EQ(Get("News/NEW.TXT"), "new");
  if (geteuid() != 0) {
    chmod((root_ + "/News/OLD.TXT").c_str(), 0444);
    EXPECT_EQ(f.TryOpenOutput("E:\\NEWS\\OLD.TXT", existed), rte::kAccessDenied);
  }
}

TEST_F(DosFileTest, TooManyOpenFilesIsFour) {
  Put("News/KORVEL.IDX", "x");
  // The lowered limit would hamper later tests, so it is set in the child only. With 16
  // descriptors at most, 32 opens must fail on the way, and the error number becomes the exit
  // status. If none failed, the status would be 0 and the test would not pass.
  EXPECT_EXIT(
      {
        struct rlimit lim = {};
        lim.rlim_cur = lim.rlim_max = 16;
        setrlimit(RLIMIT_NOFILE, &lim);
        static DosFile files[32];
        int err = 0;
        for (DosFile& f : files) {
          err = f.TryOpen("E:\\NEWS\\KORVEL.IDX", mode::kReadDenyNone);
          if (err != 0) break;
        }
        _exit(err);
      },
      ::testing::ExitedWithCode(rte::kTooManyFiles), "");
}

TEST_F(DosFileTest, BufferedReadsAndWritesKeepTheBytes) {
  // Larger than the buffers, read back in odd pieces across their edges.
  std::string data;
  // The second term shifts the pattern by one every 251 bytes, so it does not simply repeat every
  // 256: byte 0 is 0 and byte 256 is 1. A block read from the wrong place therefore shows up.
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
  DosFile f;
  ASSERT_EQ(f.TryCreate("E:\\NEWS\\KORVEL.DAT"), 0);
  // 200 pieces of 999 bytes make 199800, and the last piece has the remaining 200.
  for (size_t at = 0; at < data.size(); at += 999) {
    f.Write(data.data() + at, std::min<size_t>(999, data.size() - at));
  }
  // The file is still open, so the size must count bytes that may not have left the write buffer
  // yet.
  EXPECT_EQ(f.Size(), 200000);

  // Overwrite inside what was read ahead: the next read must see the change.
  f.Seek(100);
  char head[50];
  // Reads bytes 100 to 149, so the patch at 120 falls inside what the buffer already holds.
  f.ReadExact(head, sizeof head);
  f.Seek(120);
  f.WriteText("PATCH");
  // The same change is made to the copy in memory, which stays the reference for all later
  // comparisons.
  data.replace(120, 5, "PATCH");
  f.Seek(118);
  char around[9];
  // Bytes 118 to 126 are the five patched ones with two untouched neighbours on each side.
  f.ReadExact(around, sizeof around);
  EXPECT_EQ(std::string(around, sizeof around), data.substr(118, 9));
  f.Seek(0);
  std::string back(data.size(), '\0');
  size_t got = 0;
  while (got < back.size()) {
    size_t n = f.Read(back.data() + got, std::min<size_t>(7777, back.size() - got));
    // Read may return less than asked for, hence the loop; a result of zero before the end would
    // otherwise keep it running for good.
    ASSERT_GT(n, 0u);
    got += n;
  }
  EXPECT_TRUE(back == data);
  EXPECT_TRUE(f.AtEnd());
  // Reading at the end gives zero bytes and is no error, unlike ReadExact, which ends the program
  // when it falls short.
  EXPECT_EQ(f.Read(head, 1), 0u);

  // A position past the end: the gap reads as zeros, Truncate cuts there.
  f.Seek(200010);
  f.WriteText("Z");
  f.Seek(150000);
  EXPECT_FALSE(f.AtEnd());
  // The cut is made at the current position, 150000, so the gap and the Z behind it go as well.
  f.Truncate();
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(fs::file_size(root_ + "/News/KORVEL.DAT"), 150000u);
  EXPECT_TRUE(Get("News/KORVEL.DAT") == data.substr(0, 150000));
}

TEST_F(DosFileTest, AReadAtAPositionIsOfTheFileNowNotOfTheBuffer) {
  Put("News/KORVEL.IDX", std::string(300, 'A'));
  DosFile f;
  ASSERT_EQ(f.TryOpen("E:\\NEWS\\KORVEL.IDX", mode::kReadWriteDenyNone), 0);
  char one;
  f.ReadExact(&one, 1);  // the whole file read ahead
  // Another node writes over part of it.
  {
    DosFile other;
    // Deny-none modes take no lock, so both objects can hold the file open for writing.
    ASSERT_EQ(other.TryOpen("E:\\NEWS\\KORVEL.IDX", mode::kReadWriteDenyNone), 0);
    other.Seek(100);
    other.WriteText("BBBB");
    // Closing sends out what other may still have in its buffer, so the change is in the file
    // before f looks again.
    other.Close();
  }
  char got[4];
  f.Seek(100);
  f.ReadExact(got, 4);
  EXPECT_EQ(std::string(got, 4), "AAAA") << "the buffered read keeps what it read ahead";
  EXPECT_EQ(f.ReadAt(got, 4, 100), 4u);
  EXPECT_EQ(std::string(got, 4), "BBBB");
  // Seek(100) and four bytes read make 104; ReadAt has its own offset and must not move this.
  EXPECT_EQ(f.Position(), 104) << "the position stays";
  // A write of its own still in the buffer goes out first.
  f.Seek(200);
  f.WriteText("CC");
  EXPECT_EQ(f.ReadAt(got, 2, 200), 2u);
  EXPECT_EQ(std::string(got, 2), "CC");
  // Short only where the file ends.
  char tail[10];
  // The file has 300 bytes, so five are left from 295 on, and none from 400.
  EXPECT_EQ(f.ReadAt(tail, sizeof tail, 295), 5u);
  EXPECT_EQ(f.ReadAt(tail, sizeof tail, 400), 0u);
  f.Close();
}

TEST_F(DosFileTest, AppendCreatesAndAddsAtTheEnd) {
  DosFile f;
  ASSERT_EQ(f.TryAppend("E:\\NEWS\\KORVEL.LOG"), 0);
  f.WriteText("one\r\n");
  f.Close();
  ASSERT_EQ(f.TryAppend("E:\\NEWS\\KORVEL.LOG"), 0);
  // The second open finds the five bytes of "one", CR and LF and starts behind them.
  EXPECT_EQ(f.Position(), 5);
  f.WriteText("two\r\n");
  f.Close();
  EXPECT_EQ(Get("News/KORVEL.LOG"), "one\r\ntwo\r\n");
}

TEST_F(DosFileTest, DenyWriteModesLockTheFile) {
  Put("News/KORVEL.CFG", "cfg");
  struct Case {
    uint8_t mode;
    bool locks;
  } cases[] = {
      {mode::kReadWriteDenyWrite, true},
      {0x12, true},  // deny all
      {0x22, true},  // deny write
      {mode::kReadDenyNone, false},
      {mode::kReadWriteDenyNone, false},
      {mode::kDefault, false},
  };
  std::string host = root_ + "/News/KORVEL.CFG";
  for (const Case& c : cases) {
    DosFile f;
    ASSERT_EQ(f.TryOpen("E:\\NEWS\\KORVEL.CFG", c.mode), 0);
    // The lock belongs to the open file and not to the process, so a second open here meets it
    // just as another program would.
    int other = ::open(host.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    int rc = ::flock(other, LOCK_EX | LOCK_NB);
    // Checking errno tells a lock held elsewhere from any other failure of flock.
    EXPECT_EQ(rc != 0 && errno == EWOULDBLOCK, c.locks) << "mode " << int(c.mode);
    ::close(other);
    // Closing gives up the lock, so the next mode starts on a file that nobody holds.
    f.Close();
  }
  // LockExclusive works on a deny-none open and ends with Unlock.
  DosFile f;
  ASSERT_EQ(f.TryOpen("E:\\NEWS\\KORVEL.CFG", mode::kReadDenyNone), 0);
  f.LockExclusive();
  int other = ::open(host.c_str(), O_RDONLY);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  f.Unlock();
  // The same descriptor that was refused above now gets the lock, while f is still open.
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

void ReportExit() {
  char text[48];
  // The number printed is the one the exit chain holds, so the test can compare it with the exit
  // status as well.
  int n = snprintf(text, sizeof text, "[exit %d]", CurrentExit().errorCode);
  ssize_t ignored = ::write(2, text, static_cast<size_t>(n));
  (void)ignored;
}

TEST_F(DosFileTest, CheckedFailuresEndTheProgramThroughTheChain) {
  Put("News/SHORT.DAT", "abc");
  // Each run is a lambda without captures, so that it converts to a plain function pointer. It
  // makes its own DosFile, and the calls marked closed work on one that was not opened.
  struct Case {
    const char* what;
    int code;
    void (*run)();
  } cases[] = {
      {"open missing", rte::kFileNotFound, [] { DosFile f; f.Open("E:\\NEWS\\NONE.DAT"); }},
      {"create in missing dir", rte::kPathNotFound, [] { DosFile f; f.Create("E:\\NO\\NONE.DAT"); }},
      {"read past end", rte::kDiskRead,
       [] {
         DosFile f;
         f.Open("E:\\NEWS\\SHORT.DAT", mode::kReadDenyNone);
         char b[4];
         f.ReadExact(b, 4);
       }},
      {"write to read-only open", rte::kDiskWrite,
       [] {
         DosFile f;
         f.Open("E:\\NEWS\\SHORT.DAT", mode::kReadDenyNone);
         f.WriteText("x");
       }},
      {"read of write-only open", rte::kDiskRead,
       [] {
         DosFile f;
         f.Open("E:\\NEWS\\SHORT.DAT", mode::kWriteDenyNone);
         char b;
         f.Read(&b, 1);
       }},
      {"read closed", rte::kFileNotOpen, [] { DosFile f; char b; f.Read(&b, 1); }},
      {"close closed", rte::kFileNotOpen, [] { DosFile f; f.Close(); }},
      {"seek closed", rte::kFileNotOpen, [] { DosFile f; f.Seek(0); }},
  };
  for (const Case& c : cases) {
    // Each case must end the child inside run. If it returned, Halt(0) would end it with status 0,
    // which matches no row. The exit procedure has to be pushed first, as it prints the number
    // that the pattern looks for.
    EXPECT_EXIT(
        {
          PushExitProc(ReportExit);
          c.run();
          Halt(0);
        },
        ::testing::ExitedWithCode(c.code), "\\[exit " + std::to_string(c.code) + "\\]")
        << c.what;
  }
}

TEST_F(DosFileTest, TextLinesEndAtLineFeeds) {
  // A line ends at LF, and a CR next to it on either side is dropped, while a CR between other
  // characters stays. A last line without LF still counts, but an LF at the end of the file adds
  // no empty line. With maxLen 3, ABCDEF gives ABC, the rest is skipped up to the LF, and the next
  // line is G.
  struct Case {
    std::string bytes;
    size_t maxLen;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB\r\n", 255, {"A", "B"}},
      {"A\nB", 255, {"A", "B"}},
      {"A\n\rB\n\r", 255, {"A", "B"}},
      {"A\r\n\r\nB", 255, {"A", "", "B"}},
      {"A\rB\r\n", 255, {"A\rB"}},
      {"\n", 255, {""}},
      {"", 255, {}},
      {"ABCDEF\r\nG", 3, {"ABC", "G"}},
      {"ABC\r\nD", 3, {"ABC", "D"}},
      {"ABC\r", 4, {"ABC"}},
  };
  for (const Case& c : cases) {
    Put("News/LINES.TXT", c.bytes);
    TextFileReader r;
    ASSERT_EQ(r.TryOpen("E:\\NEWS\\LINES.TXT"), 0);
    std::vector<std::string> lines;
    std::string line;
    while (r.ReadLine(line, c.maxLen)) lines.push_back(line);
    r.Close();
    EXPECT_EQ(lines, c.lines) << "case " << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(DosFileTest, TextLinesAcrossReadBufferEdges) {
  // A 70000-character line is cut and skipped across a buffer refill; the next
  // line end has its CR and LF on either side of the 64 KiB edge.
  std::string bytes(70000, 'x');
  bytes += "\r\n";
  // So far there are 70002 bytes, 4466 past the 64 KiB edge. 61069 more bring the length to
  // 131071, so the CR takes the last place before the next edge and the LF the first place after
  // it.
  bytes += std::string(65536 - 1 - bytes.size() % 65536, 'y');
  bytes += "\r\nlast";
  // Checks the layout itself, searching from 70002 to pass over the first line end. Without this
  // the test could go on passing and no longer cover the edge.
  ASSERT_EQ(bytes.find("\r\n", 70002) % 65536, 65535u);
  Put("News/LONG.TXT", bytes);
  TextFileReader r;
  ASSERT_EQ(r.TryOpen("E:\\NEWS\\LONG.TXT"), 0);
  std::string line;
  ASSERT_TRUE(r.ReadLine(line));
  // With no limit given, a line is cut at 255 characters, and the other 69745 must be skipped
  // before the next read.
  EXPECT_EQ(line, std::string(255, 'x'));
  ASSERT_TRUE(r.ReadLine(line, 100000));
  EXPECT_EQ(line, std::string(65536 - 1 - 70002 % 65536, 'y'));
  ASSERT_TRUE(r.ReadLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(r.ReadLine(line));
  EXPECT_EQ(r.TryOpen("E:\\NEWS\\NONE.TXT"), rte::kFileNotFound);
}

TEST_F(DosFileTest, EraseRenameExists) {
  Put("News/A.TMP", "a");
  Put("News/B.TMP", "b");
  EXPECT_TRUE(DosExists("E:\\NEWS\\a.tmp"));
  EXPECT_FALSE(DosExists("E:\\NEWS"));  // a directory is no file
  EXPECT_FALSE(DosExists(""));

  // An existing target is refused and keeps its content, where the plain POSIX rename would
  // replace it.
  EXPECT_EQ(DosRename("E:\\NEWS\\A.TMP", "E:\\NEWS\\B.TMP"), rte::kAccessDenied);
  EXPECT_EQ(Get("News/B.TMP"), "b");
  EXPECT_EQ(DosRename("E:\\NEWS\\NONE.TMP", "E:\\NEWS\\C.TMP"), rte::kFileNotFound);
  // The source exists and only the target's directory is missing, so the failure must leave A.TMP
  // in place for the rename that succeeds next.
  EXPECT_EQ(DosRename("E:\\NEWS\\A.TMP", "E:\\NOWHERE\\C.TMP"), rte::kPathNotFound);
  EXPECT_EQ(DosRename("E:\\NEWS\\A.TMP", "E:\\NEWS\\C.TMP"), 0);
  EXPECT_EQ(Get("News/C.TMP"), "a");
  EXPECT_FALSE(DosExists("E:\\NEWS\\A.TMP"));

  EXPECT_EQ(DosErase("E:\\NEWS\\C.TMP"), 0);
  EXPECT_FALSE(DosExists("E:\\NEWS\\C.TMP"));
  EXPECT_EQ(DosErase("E:\\NEWS\\C.TMP"), rte::kFileNotFound);
  EXPECT_EQ(DosErase("E:\\NOWHERE\\C.TMP"), rte::kPathNotFound);
  EXPECT_EQ(DosErase("E:\\NEWS"), rte::kAccessDenied);
}

}  // namespace
}  // namespace korvel::platform
