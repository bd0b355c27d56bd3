// Several nodes on one news store at once, as a multi-node board runs: READ
// and LIBRARY callers on socket pairs answering every prompt while POSTs go
// on, PACKs drop items and the SysOp's EDIT writes items back and moves them.
// Every text names its own item, so a caller shown another item's text, or a
// text cut short, is seen in his bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_items.h"
#include "e2e/e2e_script.h"
#include "store/news_record.h"
#include "store/seal.h"
#include "support/door_process.h"
#include "support/expect_steps.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Items posted by the test, with the number of lines of each text.
struct Posted {
  std::string title;
  int lines = 0;
  bool durable = false;  // no deletion period: must be in the store at the end
};

std::string Title(const char* kind, int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s#%05d", kind, number);
  return buf;
}

std::string TextOf(const std::string& title, int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i)
    text += "Body of " + title + " line " + std::to_string(i) + " of " + std::to_string(lines) + "\r\n";
  return text;
}

// Checks one caller's bytes: every text line shown belongs to the title shown
// last before it, and an item's lines come whole and in order. Returns the
// faults found, and counts the items shown.
std::string CheckShownItems(const std::string& bytes, int& shown) {
  static const std::regex token(R"((Body of )?(Item|Secret)#(\d{5})(?: line (\d+) of (\d+))?)");
  std::string faults, current;
  int next = 1, total = 0;
  auto finish = [&] {
    if (next > 1 && next - 1 != total) faults += current + " ended after line " + std::to_string(next - 1) + "\n";
    if (next > 1) ++shown;
  };
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), token); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string name = m[2].str() + "#" + m[3].str();
    if (m[2] == "Secret") faults += "a secret item reached the caller: " + m[0].str() + "\n";
    if (!m[1].matched) {
      finish();
      current = name;
      next = 1;
      continue;
    }
    if (name != current || !m[4].matched) {
      faults += "under " + current + ": " + m[0].str() + "\n";
      continue;
    }
    const int line = std::stoi(m[4].str());
    total = std::stoi(m[5].str());
    if (line != next) faults += current + ": line " + std::to_string(line) + " after " + std::to_string(next - 1) + "\n";
    next = line + 1;
  }
  finish();
  return faults;
}

// What one caller's runs came to: the first faults seen and how many.
struct CallerResult {
  int runs = 0, shown = 0, faultCount = 0;
  std::string faults;
  void Fault(const std::string& lines) {
    for (size_t from = 0; from < lines.size();) {
      size_t end = lines.find('\n', from);
      if (end == std::string::npos) end = lines.size();
      if (++faultCount <= 10) faults += lines.substr(from, end - from) + "\n";
      from = end + 1;
    }
  }
};

const std::string kPause = "Press any key";
const std::string kEndPrompt = "(R)eread <CR>Next";
const std::string kListPrompt = ",CR=Unread,Q=Quit): ";
const std::string kEditListPrompt = ",Q=Quit,P=Position): ";
const std::string kMenuPrompt = "Modify setting (Q=Quit)?: ";
const std::string kMoveFromPrompt = "Position news item (#0-";
const std::string kMoveToPrompt = "New position of news item (#0-";

// The highest number a list's prompt names ("(#0-N,"), in what came from
// `from` on.
int HighestListed(const DoorProcess& door, size_t from) {
  const std::string shown = door.Bytes().substr(from, door.Mark() - from);
  const size_t range = shown.rfind("(#0-");
  return range == std::string::npos ? 0 : std::atoi(shown.c_str() + range + 4);
}

// READ runs one after the other until the time is up, each answered to its
// end.
void ReadCaller(TempBbs& bbs, Clock::time_point until, CallerResult& result) {
  while (Clock::now() < until) {
    DoorProcess door(bbs, {"READ", std::to_string(kAnsiUser), "1", "2400"});
    if (!door.Start()) {
      result.Fault("READ did not start: " + door.Error());
      return;
    }
    for (;;) {
      int which = WaitForFirstOf(door, {kPause, kEndPrompt});
      if (which < 0) break;
      door.Send(which == 0 ? " " : "\r");
    }
    const int code = door.WaitExit();
    if (code != 0) result.Fault("READ ended with " + std::to_string(code));
    result.Fault(CheckShownItems(door.Bytes(), result.shown));
    ++result.runs;
  }
}

// LIBRARY runs: numbers picked from each list drawn (the last one often, as
// a list drawn before a PACK may hold more than the store after it), then Q.
void LibraryCaller(TempBbs& bbs, Clock::time_point until, unsigned seed, CallerResult& result) {
  std::mt19937 random(seed);
  while (Clock::now() < until) {
    DoorProcess door(bbs, {"LIBRARY", std::to_string(kAnsiUser), "1", "2400"});
    if (!door.Start()) {
      result.Fault("LIBRARY did not start: " + door.Error());
      return;
    }
    int picks = 0;
    bool quit = false;
    for (;;) {
      const size_t listed = door.Bytes().size();
      int which = WaitForFirstOf(door, {kPause, kListPrompt});
      if (which < 0) break;
      if (which == 0) {
        door.Send(" ");
        continue;
      }
      if (quit) break;  // Q sent: the door is ending
      const int highest = HighestListed(door, listed);
      if (++picks > 12 || Clock::now() >= until) {
        door.Send("Q\r");
        quit = true;
        continue;
      }
      const int pick = random() % 3 == 0 ? highest : static_cast<int>(random() % static_cast<unsigned>(highest + 2));
      door.Send(std::to_string(pick) + "\r");
    }
    const int code = door.WaitExit();
    if (code != 0) result.Fault("LIBRARY ended with " + std::to_string(code));
    result.Fault(CheckShownItems(door.Bytes(), result.shown));
    ++result.runs;
  }
}

// What the SysOp's EDIT did: items written back at Q with setting 5
// (abortable) toggled and moves asked for, and how many of those EDIT
// refused because the index had changed meanwhile.
struct EditResult {
  CallerResult runs;
  int writeBacks = 0, moves = 0, refused = 0;
};

// EDIT runs for the SysOp: items opened from the list, setting 5 toggled and
// written back at Q, and items moved in front of others, each from the list
// as drawn (packs and posts may have changed the index since, which EDIT
// says and writes nothing then).
void EditNode(TempBbs& bbs, Clock::time_point until, unsigned seed, EditResult& result) {
  std::mt19937 random(seed);
  while (Clock::now() < until) {
    DoorProcess door(bbs, {"EDIT", std::to_string(kSysopUser), "1", "2400"});
    if (!door.Start()) {
      result.runs.Fault("EDIT did not start: " + door.Error());
      return;
    }
    int highest = 0, actions = 0;
    bool toggled = false, quit = false;
    for (;;) {
      const size_t listed = door.Bytes().size();
      const int which = WaitForFirstOf(door, {kPause, kMenuPrompt, kEditListPrompt, kMoveFromPrompt, kMoveToPrompt});
      if (which < 0) break;
      if (which == 0) {
        door.Send("\r");
      } else if (which == 1) {
        // Once the setting is toggled the menu comes again: Q writes it back.
        door.Send(toggled ? "Q" : "5");
        if (toggled) ++result.writeBacks;
        toggled = !toggled;
      } else if (which == 2) {
        if (quit) break;
        highest = HighestListed(door, listed);
        if (++actions > 8 || Clock::now() >= until) {
          door.Send("Q\r");
          quit = true;
        } else if (random() % 2 == 0) {
          door.Send("P\r");
          ++result.moves;
        } else {
          door.Send(std::to_string(random() % static_cast<unsigned>(highest + 1)) + "\r");
        }
      } else {
        door.Send(std::to_string(random() % static_cast<unsigned>(highest + 1)) + "\r");
      }
    }
    const int code = door.WaitExit();
    const std::string& bytes = door.Bytes();
    static const std::string kRefused = "This item was changed on another node; nothing was saved.";
    for (size_t at = bytes.find(kRefused); at != std::string::npos; at = bytes.find(kRefused, at + 1))
      ++result.refused;
    if (code != 0) {
      result.runs.Fault("EDIT ended with " + std::to_string(code) + " after: " +
                        Visible(bytes.substr(bytes.size() > 300 ? bytes.size() - 300 : 0)));
    }
    ++result.runs.runs;
  }
}

// EXPORT runs for the ANSI caller, in turn as an ANSI file and as an HTML
// page (/W), each file checked as a caller's bytes are.
void ExportNode(TempBbs& bbs, Clock::time_point until, CallerResult& result) {
  const std::string scratch = bbs.Root() + "/exporter";
  fs::create_directories(scratch);
  const std::string out = scratch + "/NEWS.OUT";
  for (int n = 0; Clock::now() < until; ++n) {
    std::vector<std::string> args{"EXPORT", std::to_string(kAnsiUser), out};
    if (n % 2 == 1) args.push_back("/W");
    const int code = RunInDirectory(bbs.ProgramDir(), scratch, bbs.Program(), args, "", bbs.Environment(kToday)).ExitCode;
    if (code != 0) result.Fault("EXPORT ended with " + std::to_string(code));
    result.Fault(CheckShownItems(ReadFileBytes(out), result.shown));
    ++result.runs;
  }
}

TEST(MultiNode, CallersSeeOneConsistentStoreWhilePostsAndPacksGoOn) {
  TempBbs bbs;
  bbs.PrimeStore();
  // Dropped by the PACKs, which run two days later: the items posted with a
  // deletion period of one day (and the installation item).
  const std::string packDay = "1993-11-08 10:00:00";
  std::mt19937 random(7);
  std::vector<Posted> posted;
  auto post = [&](TempBbs& on, const std::string& scratch, const Posted& item, const std::string& file) {
    on.WriteProgramFile(file, TextOf(item.title, item.lines));
    std::vector<std::string> args{"POST", file, "/T\"" + item.title + "\""};
    if (!item.durable) args.push_back("/D:1");
    if (item.title.rfind("Secret", 0) == 0) args.push_back("/S:s255");
    RunResult r = RunInDirectory(on.ProgramDir(), scratch, on.Program(), args, "", on.Environment(kToday));
    fs::remove(on.ProgramDir() + file);
    return r.ExitCode;
  };
  for (int n = 0; n < 16; ++n) {
    Posted item{Title(n % 5 == 4 ? "Secret" : "Item", n), 1 + static_cast<int>(random() % 30), n % 3 != 0};
    ASSERT_EQ(post(bbs, bbs.Root(), item, "FIRST.TXT"), 0) << item.title;
    posted.push_back(item);
  }
  // The installation item goes first: its reading pause is longer than a
  // caller here waits for anything.
  ASSERT_EQ(bbs.Run({"PACK"}, packDay).ExitCode, 0);

  const auto until = Clock::now() + std::chrono::seconds(12);
  std::vector<CallerResult> readers(4), libraries(2);
  CallerResult exports;
  EditResult edits;
  std::vector<std::thread> threads;
  for (auto& r : readers) threads.emplace_back(ReadCaller, std::ref(bbs), until, std::ref(r));
  for (size_t i = 0; i < libraries.size(); ++i)
    threads.emplace_back(LibraryCaller, std::ref(bbs), until, static_cast<unsigned>(11 + i), std::ref(libraries[i]));
  threads.emplace_back(ExportNode, std::ref(bbs), until, std::ref(exports));
  threads.emplace_back(EditNode, std::ref(bbs), until, 23u, std::ref(edits));

  // Two nodes posting, one packing.
  std::vector<std::vector<std::pair<Posted, int>>> posts(2);
  for (size_t p = 0; p < posts.size(); ++p) {
    threads.emplace_back([&, p] {
      const std::string scratch = bbs.Root() + "/poster" + std::to_string(p);
      fs::create_directories(scratch);
      std::mt19937 mine(static_cast<unsigned>(100 + p));
      for (int n = 0; Clock::now() < until; ++n) {
        const int number = 10000 * static_cast<int>(p + 1) + n;
        Posted item{Title(n % 7 == 6 ? "Secret" : "Item", number), 1 + static_cast<int>(mine() % 40), n % 2 == 0};
        posts[p].emplace_back(item, post(bbs, scratch, item, "POST" + std::to_string(p) + ".TXT"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a busy board, not a flood
      }
    });
  }
  std::vector<int> packs;
  threads.emplace_back([&] {
    const std::string scratch = bbs.Root() + "/packer";
    fs::create_directories(scratch);
    while (Clock::now() < until) {
      packs.push_back(RunInDirectory(bbs.ProgramDir(), scratch, bbs.Program(), {"PACK"}, "", bbs.Environment(packDay)).ExitCode);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE("READ caller " + std::to_string(i));
    EXPECT_EQ(readers[i].faultCount, 0) << readers[i].faults;
    EXPECT_GT(readers[i].runs, 0);
    EXPECT_GT(readers[i].shown, 0);
  }
  for (size_t i = 0; i < libraries.size(); ++i) {
    SCOPED_TRACE("LIBRARY caller " + std::to_string(i));
    EXPECT_EQ(libraries[i].faultCount, 0) << libraries[i].faults;
    EXPECT_GT(libraries[i].shown, 0);
  }
  EXPECT_EQ(exports.faultCount, 0) << exports.faults;
  EXPECT_GT(exports.shown, 0);
  EXPECT_EQ(edits.runs.faultCount, 0) << edits.runs.faults;
  EXPECT_GT(edits.writeBacks, 0);
  EXPECT_GT(edits.moves, 0);
  EXPECT_GT(edits.writeBacks + edits.moves, edits.refused) << "nothing EDIT asked for was written";
  for (int code : packs) EXPECT_EQ(code, 0);
  EXPECT_GT(packs.size(), 3u);

  // The store at the end: every durable item whose POST exited 0 is there,
  // once, with its own text.
  ASSERT_EQ(bbs.Run({"PACK", "HELP"}).ExitCode, 0);
  const std::string index = bbs.ReadProgramFile("KORVEL.IDX"), data = bbs.ReadProgramFile("KORVEL.DAT");
  EXPECT_EQ(index.size() % NewsIndexRecord::kSize, 0u);
  std::map<std::string, std::string> stored;
  for (size_t at = 0; at + NewsIndexRecord::kSize <= index.size(); at += NewsIndexRecord::kSize) {
    NewsIndexRecord rec;
    std::copy_n(index.data() + at, NewsIndexRecord::kSize, rec.bytes.data());
    EXPECT_TRUE(CheckSeal(rec)) << rec.Title();
    EXPECT_EQ(stored.count(rec.Title()), 0u) << rec.Title() << " twice";
    stored[rec.Title()] = data.substr(static_cast<size_t>(rec.TextOffset()), static_cast<size_t>(rec.TextLength()));
  }
  for (const auto& p : posts)
    for (const auto& [item, code] : p) {
      EXPECT_EQ(code, 0) << item.title;
      if (code == 0) posted.push_back(item);
    }
  int saved = 0;
  for (const Posted& item : posted) {
    if (!item.durable) continue;
    ++saved;
    ASSERT_EQ(stored.count(item.title), 1u) << item.title << " was posted and is gone";
    EXPECT_EQ(stored[item.title], TextOf(item.title, item.lines)) << item.title;
  }
  const std::string log = bbs.Log();
  const size_t error = log.find("Exited with error");
  EXPECT_EQ(error, std::string::npos) << log.substr(error == std::string::npos ? 0 : error, 80);
  std::printf("READ runs %d, LIBRARY runs %d, EXPORT runs %d, EDIT runs %d (%d write-backs, %d moves, %d refused), "
              "items shown %d, posts %d kept, packs %zu\n",
              readers[0].runs + readers[1].runs + readers[2].runs + readers[3].runs,
              libraries[0].runs + libraries[1].runs, exports.runs, edits.runs.runs, edits.writeBacks, edits.moves,
              edits.refused,
              readers[0].shown + readers[1].shown + readers[2].shown + readers[3].shown + libraries[0].shown +
                  libraries[1].shown,
              saved, packs.size());
}

// READ paused at item 300 while EDIT on another node toggles setting 5 of
// record 327, whose 200 bytes (65,400 to 65,600) lie across a 64 KiB
// boundary, and writes it back. READ goes on to its end, every item with its
// own text: the record it reads is the one before the rewrite or the one
// after it, never the head of one and the tail of the other.
TEST(MultiNode, ReadGoesOnPastARecordRewrittenAcrossA64KiBBoundary) {
  TempBbs bbs;
  bbs.PrimeStore();  // record 0, the installation item: old to the caller
  constexpr int kItems = 339, kPausedAt = 300, kEdited = 327;
  for (int n = 1; n <= kItems; ++n) PostItem(bbs, Title("Item", n), TextOf(Title("Item", n), 1 + n % 3));
  const std::vector<NewsIndexRecord> before = IndexRecords(bbs);
  ASSERT_EQ(before.size(), static_cast<size_t>(kItems + 1));
  ASSERT_EQ(before[kEdited].Title(), Title("Item", kEdited));
  ASSERT_FALSE(before[kEdited].Abortable());

  DoorProcess read(bbs, {"READ", std::to_string(kAnsiUser), "1", "2400"});
  ASSERT_TRUE(read.Start()) << read.Error();
  int ended = 0;  // end prompts seen
  // Every prompt answered until the end prompt of item 300, where the
  // caller waits.
  while (ended < kPausedAt) {
    const int which = WaitForFirstOf(read, {kPause, kEndPrompt});
    ASSERT_GE(which, 0) << "READ stopped after " << ended << " items:\n" << Visible(read.Since(read.Mark()));
    if (which == 0) {
      read.Send(" ");
    } else if (++ended < kPausedAt) {
      read.Send("\r");
    }
  }
  ASSERT_NE(read.Bytes().find(Title("Item", kPausedAt)), std::string::npos);
  ASSERT_EQ(read.Bytes().find(Title("Item", kPausedAt + 1)), std::string::npos);

  DoorProcess edit(bbs, {"EDIT", std::to_string(kSysopUser), "1", "2400"});
  ASSERT_TRUE(edit.Start()) << edit.Error();
  const std::string listPrompt = "Editing Mode (#0-" + std::to_string(kItems) + kEditListPrompt;
  ExpectPassingPausesOn(edit, listPrompt, "\r");
  edit.Send(std::to_string(kEdited) + "\r");
  ExpectPassingPausesOn(edit, kMenuPrompt, "\r");
  edit.Send("5");
  ExpectOn(edit, "5" + CRLF);
  ExpectOn(edit, kMenuPrompt);
  edit.Send("Q");
  ExpectPassingPausesOn(edit, listPrompt, "\r");
  edit.Send("Q\r");
  ASSERT_EQ(edit.WaitExit(), 0);
  const NewsIndexRecord edited = IndexRecords(bbs)[kEdited];
  ASSERT_TRUE(edited.Abortable());
  ASSERT_TRUE(CheckSeal(edited));

  read.Send("\r");
  for (;;) {
    const int which = WaitForFirstOf(read, {kPause, kEndPrompt});
    if (which < 0) break;
    if (which == 1) ++ended;
    read.Send(which == 0 ? " " : "\r");
  }
  EXPECT_EQ(read.WaitExit(), 0) << Visible(read.Since(read.Mark()));
  EXPECT_EQ(read.Bytes().find("News data file is corrupt"), std::string::npos);
  int shown = 0;
  EXPECT_EQ(CheckShownItems(read.Bytes(), shown), "");
  EXPECT_EQ(shown, kItems);
  EXPECT_EQ(ended, kItems);
}

}  // namespace
}  // namespace korvel::testing
