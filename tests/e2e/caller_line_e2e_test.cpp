// The caller's line as the host hands it over and gets it back, and keys
// that reach the door in the middle of a long text.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_items.h"
#include "support/door_process.h"
#include "support/door_script.h"

namespace korvel::testing {
namespace {

// How a host hands its caller's line over: blocking, no signals asked for,
// its own process group as the owner of the line's signals.
void AsTheHostHandsItOver(int fd) {
  const f_owner_ex host{F_OWNER_PGRP, getpgrp()};
  ASSERT_EQ(fcntl(fd, F_SETOWN_EX, &host), 0);
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~(O_NONBLOCK | O_ASYNC)), 0);
}

std::string Lines(const std::string& prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\r\n";
  return text;
}

class CallerLineE2E : public DoorScript {
 protected:
  void SetUp() override { bbs_.PrimeStore(); }

  void Post(const std::string& title, const std::string& text, std::vector<std::string> options = {}) {
    PostItem(bbs_, title, text, std::move(options));
  }
};

// However the door ends (the caller done, the caller gone, a stop request
// of the system), the host finds the descriptor it handed over as it was.
enum class End { kDone, kHungUp, kStopped };
void PrintTo(End end, std::ostream* os) {
  *os << (end == End::kDone ? "Done" : end == End::kHungUp ? "HungUp" : "Stopped");
}

class HostLineBack : public CallerLineE2E, public ::testing::WithParamInterface<End> {};

TEST_P(HostLineBack, TheHostGetsItsLineBackAsItHandedItOver) {
  Post("Short news", "Body of short\r\n");
  door_ = std::make_unique<DoorProcess>(bbs_, std::vector<std::string>{"READ", "1", "1", "2400"});
  door_->KeepHostLine(AsTheHostHandsItOver);
  ASSERT_TRUE(door_->Start()) << door_->Error();
  const int host = door_->HostLine();
  Expect("Press any key");
  // A socket stays blocking while the door runs (its waits are reads with
  // a time limit); no signals are asked for.
  EXPECT_EQ(fcntl(host, F_GETFL) & (O_NONBLOCK | O_ASYNC), 0) << "the door's own while it runs";
  switch (GetParam()) {
    case End::kDone:
      door_->Send(" ");
      Expect("Body of short");
      Expect("(R)eread");
      door_->Send("\r");
      EXPECT_EQ(door_->WaitExit(), 0);
      break;
    case End::kHungUp:
      door_->CloseCaller();
      EXPECT_EQ(door_->WaitExit(), 0);
      break;
    case End::kStopped:
      kill(door_->Pid(), SIGTERM);
      EXPECT_EQ(door_->WaitExit(), 0);
      break;
  }
  EXPECT_EQ(fcntl(host, F_GETFL) & (O_NONBLOCK | O_ASYNC), 0) << "blocking again, no signals";
  f_owner_ex owner{};
  ASSERT_EQ(fcntl(host, F_GETOWN_EX, &owner), 0);
  EXPECT_EQ(owner.type, F_OWNER_PGRP);
  EXPECT_EQ(owner.pid, getpgrp());
}

INSTANTIATE_TEST_SUITE_P(Ends, HostLineBack, ::testing::Values(End::kDone, End::kHungUp, End::kStopped),
                         [](const ::testing::TestParamInfo<End>& p) { return ::testing::PrintToString(p.param); });

// A blank typed with the answer to a page pause in the middle of a long
// abortable text ends it after the next line; the rest never comes.
TEST_F(CallerLineE2E, AKeyAbortsALongTextInTheMiddle) {
  Post("Long news", Lines("Long line ", 3000), {"/A"});
  StartDoor({"READ", "1", "1", "2400"});
  Answer("Press any key", " ");
  // Page by page, each pause answered as it comes.
  for (int page = 0; page < 60; ++page) {
    Expect(AnsiPausePrompt());
    door_->Send("\r");
  }
  const size_t abortAt = door_->Mark();
  Expect(AnsiPausePrompt());
  door_->Send("\r ");
  Expect(Sgr("1;31;40") + "Aborted." + CRLF);
  Expect("(R)eread");
  // One line between the answer and the abort, and no more text after it.
  const std::string tail = door_->Since(abortAt);
  const size_t pause = tail.find(AnsiPausePrompt());
  const size_t aborted = tail.find("Aborted.");
  ASSERT_NE(pause, std::string::npos);
  const std::string between = tail.substr(pause, aborted - pause);
  size_t shown = 0;
  for (size_t at = between.find("Long line "); at != std::string::npos; at = between.find("Long line ", at + 1))
    ++shown;
  EXPECT_EQ(shown, 1u) << Visible(between);
  EXPECT_EQ(tail.find("Long line ", aborted), std::string::npos);
  EXPECT_EQ(door_->Bytes().find("Long line 3000"), std::string::npos);
  door_->Send("\r");
  EXPECT_EQ(door_->WaitExit(), 0);
}

}  // namespace
}  // namespace korvel::testing
