/*
 * Both waits rest on the door's mark: WaitForFirstOf searches only behind it and moves it past the
 * match, so the pause loop can call it again and answer each prompt once.
 */
#include "support/expect_steps.h"

namespace korvel::testing {

int WaitForFirstOf(DoorProcess& door, const std::vector<std::string>& texts, int timeoutMs) {
  int which = -1;
  size_t end = 0;
  const bool found = door.WaitUntil(
      [&](const std::string& all) {
        size_t first = std::string::npos;
        for (size_t i = 0; i < texts.size(); ++i) {
          const size_t at = door.Mark() <= all.size() ? all.find(texts[i], door.Mark()) : std::string::npos;
          // Strictly less keeps the earlier list entry on a tie, and npos, the largest size_t,
          // can't win. With finds at 40 and 12, which ends as 1.
          if (at < first) {
            first = at;
            which = static_cast<int>(i);
            end = at + texts[i].size();
          }
        }
        return first != std::string::npos;
      },
      timeoutMs);
  if (!found) return -1;
  door.SetMark(end);
  return which;
}

void ExpectPassingPausesOn(DoorProcess& door, const std::string& text, const std::string& answer) {
  const std::vector<std::string> texts = {text, "Press any key"};
  for (;;) {
    const size_t from = door.Mark();
    const int which = WaitForFirstOf(door, texts);
    ASSERT_GE(which, 0) << "expected " << Visible(text) << "\nafter mark:\n" << Visible(door.Since(from));
    if (which == 0) return;
    door.Send(answer);
  }
}

}  // namespace korvel::testing
