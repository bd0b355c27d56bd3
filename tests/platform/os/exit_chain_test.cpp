#include "platform/os/clock.h"
#include "platform/os/exit_chain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace korvel::platform {
namespace {

// Exit procedures report on stderr with write(2): stdio may not be usable
// once a fatal signal has hit.
void Say(const std::string& text) {
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
}

void ProcFirst() { Say("[first]"); }
void ProcSecond() { Say("[second]"); }

void ProcReportState() {
  const ExitState& s = CurrentExit();
  char line[96];
  std::snprintf(line, sizeof line, "[state exit=%d error=%d at %04X:%04X failing=%d]", s.exitCode,
                s.errorCode, s.errorSeg, s.errorOfs, s.Failing() ? 1 : 0);
  Say(line);
}

void ProcSegfault() {
  Say("[faulting]");
  *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(8)) = 1;
}

void FailInHelper() {
  RunErrorAt(rte::kFileNotFound);
}
constexpr unsigned kHelperLine = __LINE__ - 2;

void ProcFailWrite() { RunError(rte::kDiskWrite, 0x1234, 0x0042); }

TEST(ExitChainDeathTest, HaltRunsProceduresNewestFirstWithTheCode) {
  EXPECT_EXIT(
      {
        PushExitProc(ProcFirst);
        PushExitProc(ProcSecond);
        PushExitProc(ProcReportState);
        Halt(7);
      },
      ::testing::ExitedWithCode(7),
      "\\[state exit=7 error=0 at 0000:0000 failing=0\\]\\[second\\]\\[first\\]");
}

TEST(ExitChainDeathTest, HaltFlushesStdio) {
  // The process ends with _exit(), so only Halt's own flush can get this out.
  EXPECT_EXIT(
      {
        std::setvbuf(stderr, nullptr, _IOFBF, 4096);
        std::fputs("[flushed]", stderr);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "\\[flushed\\]");
}

TEST(ExitChainDeathTest, RunErrorAtRecordsUnitAndLineOfTheCaller) {
  char expected[64];
  std::snprintf(expected, sizeof expected, "exit=2 error=2 at %04X:%04X failing=1",
                UnitNumber("exit_chain_test.cpp"), kHelperLine);
  EXPECT_EXIT(
      {
        PushExitProc(ProcReportState);
        FailInHelper();
      },
      ::testing::ExitedWithCode(2), expected);
}

TEST(ExitChainDeathTest, FatalSignalsBecomeRuntimeFailuresThroughTheChain) {
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcFirst);
        PushExitProc(ProcReportState);
        *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(0x10)) = 1;
      },
      ::testing::ExitedWithCode(216),
      "\\[state exit=216 error=216 at FFFF:0010 failing=1\\]\\[first\\]");
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcReportState);
        raise(SIGFPE);
      },
      ::testing::ExitedWithCode(200), "error=200 at FFFF:");
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcReportState);
        raise(SIGBUS);
      },
      ::testing::ExitedWithCode(216), "error=216 at FFFF:");
}

TEST(ExitChainDeathTest, FaultInsideTheChainEndsWithTheFailureCode) {
  // A normal halt whose exit procedure faults becomes a failure; the rest of
  // the chain still runs and the process does not loop on the fault.
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcReportState);
        PushExitProc(ProcSegfault);
        Halt(0);
      },
      ::testing::ExitedWithCode(216), "\\[faulting\\]\\[state exit=216 error=216 at FFFF:0008");
  // A fault while already failing keeps the first failure; a second fault
  // inside the handler's chain ends the process at once with that code.
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcSegfault);
        PushExitProc(ProcReportState);
        PushExitProc(ProcSegfault);
        RunError(rte::kDiskRead, 1, 2);
      },
      ::testing::ExitedWithCode(100), "\\[faulting\\]\\[state exit=100 error=100 at 0001:0002");
}

TEST(ExitChainDeathTest, FailureInsideTheChainAfterHaltIsReported) {
  EXPECT_EXIT(
      {
        PushExitProc(ProcReportState);
        PushExitProc(ProcFailWrite);
        Halt(0);
      },
      ::testing::ExitedWithCode(101), "exit=101 error=101 at 1234:0042");
}

void ProcHaltThree() { Halt(3); }

TEST(ExitChainDeathTest, HaltInsideTheChainGoesOnWithItsCode) {
  EXPECT_EXIT(
      {
        PushExitProc(ProcFirst);
        PushExitProc(ProcHaltThree);
        PushExitProc(ProcSecond);
        Halt(0);
      },
      ::testing::ExitedWithCode(3), "\\[second\\]\\[first\\]");
}

TEST(ExitChainDeathTest, TerminationSignalEndsThroughTheChain) {
  // Outside a wait the request waits for the next safe point; the program
  // goes on until then.
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcFirst);
        raise(SIGTERM);
        std::fprintf(stderr, "[still running]");
        ServiceStopRequest();
        std::fprintf(stderr, "[not reached]");
        _exit(9);
      },
      ::testing::ExitedWithCode(0), "\\[still running\\]\\[first\\]$");
  // During a blocking wait it is carried out at once.
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcFirst);
        std::thread([] {
          SleepMillis(50);
          kill(getpid(), SIGHUP);
        }).detach();
        SleepMillis(20000);
        std::fprintf(stderr, "[not reached]");
        _exit(9);
      },
      ::testing::ExitedWithCode(0), "^\\[first\\]$");
}

void ProcReportWhy() {
  const ExitState& s = CurrentExit();
  Say(std::string("[why=") + s.why + (s.Explained() ? "" : " (none)") + "]");
}
void ProcRefuse() { Halt(11, "refused inside the chain"); }
void ProcFailSaying() { RunErrorAt(rte::kDiskWrite, "Cannot write /news/KORVEL.DAT: No space left on device"); }

// What failed is kept for the report with the failure or refusal that ends
// the run, as its code is.
TEST(ExitChainDeathTest, TheEndingKeepsWhyItCame) {
  EXPECT_EXIT(
      {
        PushExitProc(ProcReportWhy);
        Halt(10, "Cannot create /web/news.html: Permission denied");
      },
      ::testing::ExitedWithCode(10), "^\\[why=Cannot create /web/news.html: Permission denied\\]$");
  EXPECT_EXIT(
      {
        PushExitProc(ProcReportWhy);
        RunErrorAt(rte::kAccessDenied, "Cannot create /news/KORVEL.DAT: Read-only file system");
      },
      ::testing::ExitedWithCode(5), "^\\[why=Cannot create /news/KORVEL.DAT: Read-only file system\\]$");
  EXPECT_EXIT(
      {
        PushExitProc(ProcReportWhy);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^\\[why= \\(none\\)\\]$");
  // A failure in the chain after a refusal is what ended the run, and so is
  // its reason; a refusal there after a failure changes nothing.
  EXPECT_EXIT(
      {
        PushExitProc(ProcReportWhy);
        PushExitProc(ProcFailSaying);
        Halt(11, "Cannot use /news/KORVEL.CFG: it is damaged");
      },
      ::testing::ExitedWithCode(101), "why=Cannot write /news/KORVEL.DAT: No space left on device\\]$");
  EXPECT_EXIT(
      {
        PushExitProc(ProcReportWhy);
        PushExitProc(ProcRefuse);
        RunErrorAt(rte::kDiskRead, "Cannot read /news/KORVEL.IDX: Input/output error");
      },
      ::testing::ExitedWithCode(100), "why=Cannot read /news/KORVEL.IDX: Input/output error\\]$");
  // A fault says nothing of a file: what a refusal said before it goes.
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers();
        PushExitProc(ProcReportWhy);
        PushExitProc(ProcSegfault);
        Halt(11, "Cannot use /news/KORVEL.CFG: it is damaged");
      },
      ::testing::ExitedWithCode(216), "\\[why= \\(none\\)\\]$");
}

TEST(ExitChainTest, UnitNumberDependsOnTheBaseNameOnly) {
  EXPECT_EQ(UnitNumber("/work/src/store/pack.cpp"), UnitNumber("pack.cpp"));
  EXPECT_EQ(UnitNumber("C:\\SRC\\pack.cpp"), UnitNumber("pack.cpp"));
  EXPECT_NE(UnitNumber("pack.cpp"), UnitNumber("post.cpp"));
  EXPECT_NE(UnitNumber("pack.cpp"), UnitNumber("pack.h"));
}

}  // namespace
}  // namespace korvel::platform
