// The fixture of a test that scripts one door at a time on a scratch BBS
// of its own: `bbs_` is the BBS, `door_` the door started last, and the
// expect steps act on that door.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/door_process.h"
#include "support/expect_steps.h"

namespace korvel::testing {

class DoorScript : public ::testing::Test {
 protected:
  // Starts korvel with the arguments on a line of the kind; the test fails
  // when it cannot.
  void StartDoor(std::vector<std::string> args, LineKind line = LineKind::kSocket) {
    door_ = std::make_unique<DoorProcess>(bbs_, std::move(args), line);
    ASSERT_TRUE(door_->Start()) << door_->Error();
  }

  void Expect(std::string_view text) { ExpectOn(*door_, text); }
  void Answer(std::string_view text, std::string_view keys) { AnswerOn(*door_, text, keys); }

  TempBbs bbs_;
  std::unique_ptr<DoorProcess> door_;
};

}  // namespace korvel::testing
