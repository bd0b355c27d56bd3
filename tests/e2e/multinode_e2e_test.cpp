// Several nodes on one news store at once, as a multi-node board runs: READ
// and LIBRARY callers on socket pairs answering every prompt while POSTs go
// on and PACKs drop items. Every text names its own item, so a caller shown
// another item's text, or a text cut short, is seen in his bytes.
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

#include "store/news_record.h"
#include "support/door_process.h"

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

// Waits for the first of the texts after the mark and moves the mark behind
// it; its index, or -1 when the door ends or nothing comes.
int WaitForAny(DoorProcess& door, const std::vector<std::string>& texts) {
  int which = -1;
  size_t end = 0;
  bool ok = door.WaitUntil([&](const std::string& all) {
    size_t best = std::string::npos;
    for (size_t i = 0; i < texts.size(); ++i) {
      size_t at = all.find(texts[i], door.Mark());
      if (at < best) {
        best = at;
        which = static_cast<int>(i);
        end = at + texts[i].size();
      }
    }
    return best != std::string::npos;
  });
  if (!ok) return -1;
  door.SetMark(end);
  return which;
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
      int which = WaitForAny(door, {kPause, kEndPrompt});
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
      int which = WaitForAny(door, {kPause, kListPrompt});
      if (which < 0) break;
      if (which == 0) {
        door.Send(" ");
        continue;
      }
      if (quit) break;  // Q sent: the door is ending
      // The prompt names the highest number of the list: "(#0-N,".
      const std::string shown = door.Bytes().substr(listed, door.Mark() - listed);
      const size_t range = shown.rfind("(#0-");
      const int highest = range == std::string::npos ? 0 : std::atoi(shown.c_str() + range + 4);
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
  std::vector<std::thread> threads;
  for (auto& r : readers) threads.emplace_back(ReadCaller, std::ref(bbs), until, std::ref(r));
  for (size_t i = 0; i < libraries.size(); ++i)
    threads.emplace_back(LibraryCaller, std::ref(bbs), until, static_cast<unsigned>(11 + i), std::ref(libraries[i]));
  threads.emplace_back(ExportNode, std::ref(bbs), until, std::ref(exports));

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
  std::printf("READ runs %d, LIBRARY runs %d, EXPORT runs %d, items shown %d, posts %d kept, packs %zu\n",
              readers[0].runs + readers[1].runs + readers[2].runs + readers[3].runs,
              libraries[0].runs + libraries[1].runs, exports.runs,
              readers[0].shown + readers[1].shown + readers[2].shown + readers[3].shown + libraries[0].shown +
                  libraries[1].shown,
              saved, packs.size());
}

}  // namespace
}  // namespace korvel::testing
