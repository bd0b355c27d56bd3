// Code under test that ends the program in the middle of a test (a hang-up,
// a halt, a runtime failure) would end the test program with its own exit
// code, 0 for a normal halt, and the test would pass unseen. The oldest exit
// procedure, run last, makes such an end a failure of the test program;
// a child the test forked, and the child of a death test, are left alone,
// since their test judges their end.
// Compiled into every test program (not part of the support library, whose
// unreferenced objects the linker would leave out).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/os/exit_chain.h"

namespace {

const pid_t kTestProgram = getpid();

void EndedInsideATest() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr || getpid() != kTestProgram || testing::internal::InDeathTestChild()) return;
  std::fprintf(stderr, "\nThe program ended inside the test %s.%s, exit code %d.\n", test->test_suite_name(),
               test->name(), korvel::platform::CurrentExit().exitCode);
  std::fflush(stderr);
  _exit(125);
}

const bool kGuarded = (korvel::platform::PushExitProc(EndedInsideATest), true);

}  // namespace
