// The caller's window height is the page length under a host that gives
// none (DOOR32.SYS, a DOOR.SYS page length of 0): a telnet caller's NAWS
// and a pty caller's size, and their changes from the next page on; a
// DOOR.SYS page length above 0 and a Renegade host keep theirs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_items.h"
#include "fixture/drop_file_fixture.h"
#include "support/door_process.h"
#include "support/expect_steps.h"

namespace korvel::testing {
namespace {

const std::string kPause = "Press any key";  // the prompt of both hosts
const std::string kEndPrompt = "(R)eread <CR>Next";

enum class Host { kDoor32, kDoorSys, kRenegade };

// An item of numbered rows, with ";PAUSE" (a pause in the middle of a page)
// after the row `pauseAfter` when that is not 0.
std::string Rows(int count, int pauseAfter = 0) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    char row[24];
    std::snprintf(row, sizeof row, "Row %03d\r\n", i);
    text += row;
    if (i == pauseAfter) text += ";PAUSE\r\n";
  }
  return text;
}

int RowsIn(const std::string& bytes) {
  int rows = 0;
  for (size_t at = bytes.find("Row "); at != std::string::npos; at = bytes.find("Row ", at + 1)) ++rows;
  return rows;
}

class WindowSizeE2E : public ::testing::Test {
 protected:
  // The news files with one long item, new to the caller of `host`.
  void Prepare(Host host, const std::string& text) {
    bbs_.NoHostFiles = host != Host::kRenegade;
    bbs_.PrimeStore();
    if (bbs_.NoHostFiles) {
      // A caller without a read mark would be shown the installation item,
      // which has expired by now.
      const RunResult pack = bbs_.Run({"PACK"});
      ASSERT_EQ(pack.ExitCode, 0) << pack.Out << pack.Err;
    }
    PostItem(bbs_, "Long news", text);
  }

  // READ for the caller of `host` on port 1, whose line the harness names:
  // DOOR32.SYS type 2 on descriptor 3 (or type 1, port 1, for a pty),
  // DOOR.SYS COM1: with the page length given, or user 1 of the Renegade
  // host.
  std::vector<std::string> ReadArgs(Host host, LineKind line, int doorSysPageLength = 0) {
    const std::string dir = bbs_.Root() + "/node1/";
    std::filesystem::create_directories(dir);
    if (host == Host::kDoor32) {
      fixture::Door32Description d;
      if (line == LineKind::kSerial) {
        d.LineType = 1;
        d.LineHandle = 1;
      }
      WriteFileBytes(dir + "door32.sys", fixture::DropFileText(fixture::Door32Lines(d)));
      return {"READ", dir + "door32.sys"};
    }
    if (host == Host::kDoorSys) {
      fixture::DoorSysDescription d;
      d.PageLength = doorSysPageLength;
      WriteFileBytes(dir + "DOOR.SYS", fixture::DropFileText(fixture::DoorSysLines(d)));
      return {"READ", dir + "DOOR.SYS"};
    }
    return {"READ", std::to_string(kAnsiUser), "1", "38400"};
  }

  // The rows shown between one pause prompt and the next, up to the item's
  // end prompt; `atPause` is called at each pause (its number, from 0)
  // before it is answered.
  std::vector<int> Pages(DoorProcess& door, const std::function<void(size_t)>& atPause) {
    std::vector<int> pages;
    for (;;) {
      const size_t from = door.Mark();
      const int which = WaitForFirstOf(door, {kPause, kEndPrompt});
      EXPECT_GE(which, 0) << Visible(door.Since(from));
      if (which < 0) break;
      pages.push_back(RowsIn(door.Bytes().substr(from, door.Mark() - from)));
      if (which == 1) break;
      atPause(pages.size() - 1);
      door.Send(" ");
    }
    door.Send("\r");
    EXPECT_EQ(door.WaitExit(), 0);
    return pages;
  }

  TempBbs bbs_;
};

struct PageCase {
  const char* name;
  Host host;
  LineKind line;
  int doorSysPageLength;     // DOOR.SYS line 21
  int firstRows, laterRows;  // the caller's window at the start, and after a page
  int firstPage, laterPage;  // the page lengths that gives
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

const PageCase kPageCases[] = {
    {"Door32TelnetFollowsNaws", Host::kDoor32, LineKind::kTelnet, 0, 40, 20, 40, 20},
    {"Door32PtyFollowsItsSize", Host::kDoor32, LineKind::kSerial, 0, 40, 20, 40, 20},
    {"DoorSysWithoutPageLengthFollowsNaws", Host::kDoorSys, LineKind::kTelnet, 0, 40, 20, 40, 20},
    {"DoorSysPageLengthWins", Host::kDoorSys, LineKind::kTelnet, 30, 40, 20, 30, 30},
    {"RenegadeKeeps25", Host::kRenegade, LineKind::kTelnet, 0, 40, 20, 25, 25},
};

class WindowPages : public WindowSizeE2E, public ::testing::WithParamInterface<PageCase> {};

// The window is resized while the door waits at the pause after the first
// full page: the next page has the new length.
TEST_P(WindowPages, PageLengthOfTheCallersWindow) {
  const PageCase& c = GetParam();
  Prepare(c.host, Rows(150));
  DoorProcess door(bbs_, ReadArgs(c.host, c.line, c.doorSysPageLength), c.line);
  door.SetWindow(80, c.firstRows);
  ASSERT_TRUE(door.Start()) << door.Error();
  AnswerOn(door, kPause, " ");  // the title screen
  const std::vector<int> pages = Pages(door, [&](size_t pause) {
    if (pause == 1) {
      EXPECT_TRUE(door.Resize(80, c.laterRows));
    }
  });
  // The first is what was left of a page the title screen began.
  ASSERT_GE(pages.size(), 4u);
  EXPECT_EQ(pages[1], c.firstPage);
  EXPECT_EQ(pages[2], c.laterPage);
  EXPECT_EQ(pages[3], c.laterPage);
}

INSTANTIATE_TEST_SUITE_P(Hosts, WindowPages, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& p) { return std::string(p.param.name); });

// A change in the middle of a page (at an item's ;PAUSE) leaves that page
// as long as it began; the next has the new length. A size of 0 or beyond
// 255 rows is ignored.
TEST_F(WindowSizeE2E, AChangeInTheMiddleOfAPageCountsFromTheNextPage) {
  Prepare(Host::kDoor32, Rows(150, 70));
  DoorProcess door(bbs_, ReadArgs(Host::kDoor32, LineKind::kTelnet), LineKind::kTelnet);
  door.SetWindow(80, 40);
  ASSERT_TRUE(door.Start()) << door.Error();
  AnswerOn(door, kPause, " ");
  std::vector<size_t> itemPause;
  const std::vector<int> pages = Pages(door, [&](size_t pause) {
    // The item's pause: the first after row 70 and before row 71.
    if (!itemPause.empty() || door.Bytes().find("Row 070\r\n") == std::string::npos ||
        door.Bytes().find("Row 071") != std::string::npos)
      return;
    itemPause.push_back(pause);
    for (const auto& [columns, rows] : {std::pair{0, 0}, std::pair{80, 300}, std::pair{80, 10}})
      EXPECT_TRUE(door.Resize(columns, rows));
  });
  ASSERT_EQ(itemPause.size(), 1u) << "the item's own pause came after row 70";
  // The page the item paused in began after a page pause, not with the
  // title's screen.
  const size_t at = itemPause[0];
  ASSERT_GE(at, 1u);
  ASSERT_GE(pages.size(), at + 3);
  EXPECT_EQ(pages[at] + pages[at + 1], 40) << "the page the item paused in";
  EXPECT_EQ(pages[at + 2], 10);
}

}  // namespace
}  // namespace korvel::testing
