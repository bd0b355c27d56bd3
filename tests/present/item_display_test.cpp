// The line kinds, keys, paging and embedded commands on the bytes an ANSI
// caller receives: a session opened in this process on one end of a socket
// pair (KORVEL_COM1=fd:N), the test reading and typing on the other end.
#include "present/item_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/colour.h"
#include "comm/session.h"
#include "fixture/host_fixture.h"
#include "host/host_files.h"
#include "platform/screen/text_screen.h"
#include "present/embedded_commands.h"
#include "present/justify.h"
#include "present/page_pause.h"
#include "present/presentation.h"
#include "store/item_text_reader.h"
#include "store/news_files.h"
#include "store/news_record.h"
#include "store/news_snapshot.h"
#include "store/store_settings.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1B[";

class AnsiCaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[0];
    setenv("KORVEL_COM1", ("fd:" + std::to_string(fds[1])).c_str(), 1);
    scratch_ = std::make_unique<testing::ScratchDir>("display");
    dir_ = scratch_->Path();
    files_.ProgramDir = dir_ + "/";
    // The texts are rewritten in place in the data file, which the open
    // store reads as it stands.
    std::ofstream(files_.IndexFileName(), std::ios::binary).flush();
    std::ofstream(files_.DataFileName(), std::ios::binary).flush();
    news_.Open();
    InitDoorUnit();
    OpenSession(1, 2400, 2400, "Zed Caller", "Zed", 3600, 1, 0);
    SetTimerRunning(false);  // %T stays at 60 minutes
  }
  static void TearDownTestSuite() {
    news_.Close();
    close(peer_);
    scratch_.reset();
  }
  void SetUp() override {
    view_.Settings.TextDir = dir_ + "/";
    view_.Settings.Log = [](std::string_view event) { events_ += std::string(event) + "\n"; };
    caller_.UserName = "Zed Caller";
    caller_.UserHandle = "Zed";
    Sess().PageLength = 200;
    Sess().LineCount = 1;
    SetAttr(3);
    Received();
  }

  // Everything the caller has received since the last call. FlushOutput
  // waits until the line has taken the bytes, so the caller reads meanwhile.
  static std::string Received() {
    std::string bytes;
    std::atomic<bool> flushed{false};
    std::thread caller([&] {
      char buf[4096];
      for (;;) {
        pollfd p{peer_, POLLIN, 0};
        int ready = poll(&p, 1, 20);
        if (ready <= 0) {
          if (flushed) break;
          continue;
        }
        ssize_t n = read(peer_, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
      }
    });
    FlushOutput();
    flushed = true;
    caller.join();
    return bytes;
  }
  // In time for the next look for a key, which reads the line at most
  // every 10 ms (and the tick of the coarse clock).
  static void Type(const std::string& keys) {
    ASSERT_EQ(write(peer_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Runs `action` while the caller answers: each step waits for its text
  // (after the previous one) and then types its keys. The questions purge
  // typed-ahead input, so keys must come after their prompt. After the
  // steps the caller reads on until the action is over, as a terminal
  // does (a program run for him waits for the line to take what was sent).
  template <typename F>
  static std::string Scripted(const std::vector<std::pair<std::string, std::string>>& steps,
                              F action) {
    std::string seen;
    std::atomic<bool> done{false};
    std::thread caller([&] {
      size_t from = 0;
      char buf[4096];
      for (const auto& [wait, keys] : steps) {
        for (;;) {
          size_t at = seen.find(wait, from);
          if (at != std::string::npos) {
            from = at + wait.size();
            break;
          }
          pollfd p{peer_, POLLIN, 0};
          if (poll(&p, 1, 10000) <= 0) return;  // the test fails on the bytes
          ssize_t n = read(peer_, buf, sizeof buf);
          if (n <= 0) return;
          seen.append(buf, static_cast<size_t>(n));
        }
        if (write(peer_, keys.data(), keys.size()) < 0) return;
      }
      while (!done) {
        pollfd p{peer_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(peer_, buf, sizeof buf);
        if (n <= 0) return;
        seen.append(buf, static_cast<size_t>(n));
      }
    });
    action();
    done = true;
    caller.join();
    return seen + Received();
  }
  // The events the presentation logged so far, one a line.
  static std::string Log() { return events_; }

  // One line of the item's text as READ shows it (or, raw, as EDIT does).
  bool Line(std::string_view line, bool rawCommands, bool substituteNames) {
    return ShowItemLine(view_, item_, line, rawCommands, substituteNames);
  }
  // The item's text, put into the data file of the scratch program
  // directory that the open store reads.
  void StoreText(const std::string& text, bool abortable) {
    std::ofstream out(files_.DataFileName(), std::ios::binary | std::ios::trunc);
    out << "JUNK" << text;
    out.close();
    item_.Clear();
    item_.SetPostDate("11/06/93");
    item_.SetPostTime("10:00");
    item_.SetTitle("Scratch");
    item_.SetTextOffset(4);
    item_.SetTextLength(static_cast<int32_t>(text.size()));
    item_.SetAbortable(abortable);
  }

  HostValues host_;
  SessionCaller caller_;  // the caller whose names go into the lines
  Presentation view_{host_, caller_};
  NewsIndexRecord item_;

  static int peer_;
  static std::unique_ptr<testing::ScratchDir> scratch_;
  static std::string dir_;
  static std::string events_;
  static StoreSettings files_;
  static NewsSnapshot news_;
};
int AnsiCaller::peer_ = -1;
std::string AnsiCaller::events_;
std::unique_ptr<testing::ScratchDir> AnsiCaller::scratch_;
std::string AnsiCaller::dir_;
StoreSettings AnsiCaller::files_;
NewsSnapshot AnsiCaller::news_{AnsiCaller::files_};

TEST_F(AnsiCaller, CentredLine) {
  // "|12Hello" is 5 visible characters: (80 - 5) div 2 = 37 blanks.
  EXPECT_FALSE(Line("`[@|12Hello", false, false));
  EXPECT_EQ(Received(), std::string(37, ' ') + kEsc + "1;31;40mHello\r\n");
  // Too wide to centre: no blanks at all.
  std::string wide(90, 'w');
  Line("`[@" + wide, false, false);
  EXPECT_EQ(Received(), wide + "\r\n");
}

TEST_F(AnsiCaller, BoxedLineGivesBackTheColourBefore) {
  // "Warning": w = 7, indent (76 - 7) div 2 = 34, rule of 9.
  std::string indent(34, ' '), rule(9, '\xC4');
  Line("`[#Warning", false, false);
  std::string expected =
      // |09 changes the foreground from 3; |16 keeps it: background only.
      kEsc + "1;34;40m" + kEsc + "40m" + indent + "\xDA" + rule + "\xBF\r\n" +
      kEsc + "40m" + kEsc + "40m" + indent + "\xB3 " + kEsc + "1;36;40m" + "Warning" +
      kEsc + "1;34;40m" + kEsc + "40m" + " \xB3\r\n" +
      kEsc + "40m" + kEsc + "40m" + indent + "\xC0" + rule + "\xD9" + kEsc + "0;36;40m" + "\r\n" +
      // The text set no colour (11 after it): back to 3, already in force.
      kEsc + "40m";
  EXPECT_EQ(Received(), expected);
  EXPECT_EQ(CurrentAttr(), 3);
}

TEST_F(AnsiCaller, BoxedLineKeepsItsOwnColour) {
  Line("`[#|12Warning", false, false);
  std::string bytes = Received();
  // The box is sized by the visible text: 7 characters.
  EXPECT_NE(bytes.find(std::string(34, ' ') + "\xDA" + std::string(9, '\xC4') + "\xBF"),
            std::string::npos);
  // After the closing |03 the colour of the text comes back.
  EXPECT_TRUE(bytes.ends_with(kEsc + "0;36;40m\r\n" + kEsc + "1;31;40m")) << bytes;
  EXPECT_EQ(CurrentAttr(), 12);
}

TEST_F(AnsiCaller, CommandLinesRawOrRun) {
  EXPECT_FALSE(Line(";STRING1 Do you |12agree?", true, false));
  EXPECT_EQ(Received(), ";STRING1 Do you " + kEsc + "1;31;40magree?\r\n");
  EXPECT_EQ(view_.Prompts.VerifyPrompt, "|03Have you read and agreed to this news item?");

  EXPECT_FALSE(Line(";string1 Do you agree, %FIRST%?", false, true));
  EXPECT_EQ(view_.Prompts.VerifyPrompt, "Do you agree, Zed?");
  // A command shows nothing of its line; the colour is put back after it.
  EXPECT_EQ(Received(), kEsc + "40m");
  Line(";NOSUCH thing", false, false);
  Line(";", false, false);
  EXPECT_EQ(Received(), "");  // unknown words do nothing at all
}

TEST_F(AnsiCaller, JustifyCommandArguments) {
  const std::pair<const char*, int> cases[] = {
      {";JUSTIFY 40", 40}, {";JUSTIFY 120", 79}, {";JUSTIFY -5", 79},  // unchanged
      {";JUSTIFY 300", 44}, {";JUSTIFY   12", 12}, {";JUSTIFY wide", 0}, {";JUSTIFY 7x", 0},
      {";JUSTIFY", 0},
  };
  for (const auto& [line, width] : cases) {
    Line(line, false, false);
    EXPECT_EQ(view_.JustifyWidth, width) << line;
  }
  Received();
  Line(";JUSTIFY 9", false, false);
  Line("a b c", false, false);
  EXPECT_EQ(Received(), kEsc + "40m" + "a   b   c\r\n");
}

TEST_F(AnsiCaller, AbortAndPauseKeys) {
  Type(" ");
  EXPECT_TRUE(Line("one", false, false));
  Type("\x18");
  EXPECT_TRUE(Line("two", false, false));
  Type("x");
  EXPECT_FALSE(Line("three", false, false));
  // P pauses until the next key; that key is taken by the pause.
  Type("Pk");
  EXPECT_FALSE(Line("four", false, false));
  EXPECT_EQ(PollKey(), 0);
  Received();
}

// The host's pause prompt: its scheme colours, then its erasing by the
// stored length (colour codes counted), the colour before it put back.
TEST_F(AnsiCaller, PauseErasesTheStoredLengthAndRestoresTheColour) {
  fixture::SchemeDescription colours;
  colours.Colours = {0x07, 0x0F, 0x03, 0x0B, 0x0A, 0x09, 0x0E, 0x0D, 0x0C, 0x04};
  host_.Scheme.bytes = fixture::SchemeRecord(colours);
  const std::string prompt = "^1Go^2 on ^3!";  // 13 stored, 7 shown
  host_.Strings.bytes[730] = static_cast<uint8_t>(prompt.size());
  std::copy(prompt.begin(), prompt.end(), host_.Strings.bytes.begin() + 731);
  SetAttr(0x1E);
  Received();
  Type("k");
  HostPause(host_);
  const std::string erase = std::string(13, '\b') + std::string(13, ' ') + std::string(13, '\b');
  EXPECT_EQ(Received(), "\x1b[1;37;40mGo\x1b[0;36;40m on \x1b[1;36;40m!" + erase + "\x1b[1;33;44m");
  EXPECT_EQ(CurrentAttr(), 0x1E);
}

TEST_F(AnsiCaller, PagingAtThePageLength) {
  Sess().PageLength = 3;
  Sess().LineCount = 1;
  Line("`[@centred", false, false);  // counts, never pauses
  Line("`[@centred", false, false);
  EXPECT_EQ(Sess().LineCount, 3);
  // 4 >= 3: the host pause waits for a key after the line.
  Scripted({{"plain\r\n", "k"}}, [this] { Line("plain", false, false); });
  EXPECT_EQ(Sess().LineCount, 0);
  EXPECT_EQ(PollKey(), 0);
}

TEST_F(AnsiCaller, AbortOnlyWhenAbortableOrEditing) {
  const std::string text = "first\r\nsecond\nthird\n\rfourth";
  StoreText(text, false);
  Type(" ");
  ShowItemText(view_, news_, item_, false, false, false);  // not abortable: the blank is ignored
  std::string bytes = Received();
  for (const char* line : {"first\r\n", "second\r\n", "third\r\n", "fourth\r\n"})
    EXPECT_NE(bytes.find(line), std::string::npos) << line;
  EXPECT_EQ(bytes.find("Aborted."), std::string::npos);

  Type(" ");
  ShowItemText(view_, news_, item_, true, false, true);  // edit mode aborts even so
  bytes = Received();
  EXPECT_EQ(bytes.find("second"), std::string::npos);
  EXPECT_NE(bytes.find(kEsc + "1;31;40mEditmode -> Aborted.\r\n"), std::string::npos) << bytes;

  StoreText(text, true);
  Type(" ");
  ShowItemText(view_, news_, item_, false, false, false);
  bytes = Received();
  // Colour 12 is in force from the abort before: only the background part.
  EXPECT_TRUE(bytes.ends_with("first\r\n" + kEsc + "40mAborted.\r\n")) << bytes;
}

// The console's screen as characters and colours.
std::string ScreenDump() {
  std::string dump;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      dump += static_cast<char>(platform::Screen().At(col, row).ch);
      dump += static_cast<char>(platform::Screen().At(col, row).attr);
    }
  return dump;
}

// Plain lines go out a page's run at a time where they can, centred lines
// as many at a time as follow each other. The caller must get the bytes, the
// console the screen, and the keys typed ahead must do what they do when
// every line is shown and looked after by itself: the colours running on
// from line to line, bells, name codes, other line ends and kinds among the
// lines, page pauses, a pause key and an abort in the middle of a run.
TEST_F(AnsiCaller, RunsOfLinesShowAsLineByLine) {
  auto textOf = [](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      std::string line = "|1" + std::to_string(i % 6) + "line " + std::to_string(i) + " |0" +
                         std::to_string(i % 8) + "of |2" + std::to_string(i % 8) + "text |";
      if (i % 37 == 5) line += "\a bell";
      if (i % 41 == 7) line += " for %FIRST%";
      if (i % 43 == 9) line = "`[@|12centred " + line;
      if (i % 47 == 11) line = ";STRING1 raw command";
      if (i % 53 == 13) line += std::string(240, '=');
      if (i % 29 >= 20 && i % 29 < 26) line = "`[@" + line;
      if (i % 59 == 15) line = "";
      text += line + (i % 61 == 17 ? "\n" : i % 67 == 19 ? "\rlone\r\n" : "\r\n");
    }
    return text;
  };
  auto lineByLine = [this](bool abortable) {
    ItemTextReader reader(news_);
    reader.Open(item_);
    std::string_view line;
    while (reader.NextLine(line)) {
      if (ShowItemLine(view_, item_, line, true, true, reader.LastLineHasPercent()) && abortable) {
        SetAttr(12);
        SendLine("Aborted.", 1);
        break;
      }
    }
    reader.Close();
  };
  // Every look after a plain line takes a key typed ahead, as every pause
  // does: a text of 400 lines needs plenty of them.
  const std::string plenty(1000, '\r');
  struct Case {
    const char* what;
    int lines, pageLength;
    std::string keys;
    bool abortable, whole;
  } cases[] = {
      {"nothing typed, no pause", 200, 255, "", true, true},
      {"keys at every line, pauses", 400, 23, std::string(1000, 'x'), true, true},
      {"a pause key in a run", 400, 23, std::string(30, 'x') + "Pk" + plenty, true, true},
      {"an abort in a run", 400, 23, std::string(50, 'x') + " " + plenty, true, false},
      {"an abort that cannot abort", 400, 23, std::string(50, 'x') + " " + plenty, false, true},
  };
  for (const Case& c : cases) {
    std::string bytes[2], screens[2];
    for (int way = 0; way < 2; ++way) {
      StoreText(textOf(c.lines), c.abortable);
      Sess().PageLength = static_cast<uint8_t>(c.pageLength);
      Sess().LineCount = 1;
      SetAttr(3);
      ClearScreen();
      Received();
      Type(c.keys);
      if (way == 0)
        ShowItemText(view_, news_, item_, true, true, false);
      else
        lineByLine(c.abortable);
      bytes[way] = Received();
      screens[way] = ScreenDump();
      PurgeInput();
    }
    EXPECT_EQ(bytes[0], bytes[1]) << c.what;
    EXPECT_EQ(screens[0], screens[1]) << c.what;
    EXPECT_EQ(bytes[0].find("Aborted.") == std::string::npos, c.whole) << c.what;
    EXPECT_NE(bytes[0].find("line 40 "), std::string::npos) << c.what;
  }
}

TEST_F(AnsiCaller, PromptTextsReturnToDefaultsWithEachItem) {
  StoreText(";STRING2 changed\r\nx", false);
  ShowItemText(view_, news_, item_, false, false, false);
  EXPECT_EQ(view_.Prompts.DisagreePrompt, "changed");
  StoreText("y", false);
  ShowItemText(view_, news_, item_, false, false, false);
  EXPECT_EQ(view_.Prompts.DisagreePrompt, "|03Are you sure you choose |11NOT|03 to agree?");
  Received();
}

TEST_F(AnsiCaller, VerifyAsksAgainAfterNoNo) {
  StoreText("", false);
  caller_.LastCallDate = "11/01/93";  // the item is new
  const std::string q = "[Q]: ", sure = "[?]: ";
  // No, no: asked again after an empty line; then no, yes: disagreed.
  std::string bytes = Scripted({{q, "N"}, {sure, "N"}, {q, "N"}, {sure, "Y"}},
                               [this] { Line(";VERIFY", false, false); });
  size_t first = bytes.find(q);
  ASSERT_NE(first, std::string::npos) << bytes;
  size_t second = bytes.find(q, first + 1);
  ASSERT_NE(second, std::string::npos) << bytes;
  EXPECT_NE(bytes.find("Yes\r\n\r\n", second), std::string::npos);
  EXPECT_NE(Log().find("Disagreed with content of news item \"Scratch\"."), std::string::npos);

  // Enter counts as no; "hangup" in lower case does not hang up.
  Scripted({{q, "\r"}, {sure, "Y"}}, [this] { Line(";verify hangup", false, false); });
  EXPECT_NE(Log().rfind("Disagreed with content"), Log().find("Disagreed with content"));

  bytes = Scripted({{q, "x"}, {"", "Y"}}, [this] { Line(";VERIFY", false, false); });
  EXPECT_NE(bytes.find("Have you read and agreed to this news item? [No]: "), std::string::npos);
  EXPECT_NE(Log().find("Agreed with content of news item \"Scratch\"."), std::string::npos);

  caller_.LastCallDate = "11/07/93";  // old to the caller now: nothing is asked
  Line(";VERIFY HANGUP", false, false);
  EXPECT_EQ(Received(), kEsc + "40m");
}

TEST_F(AnsiCaller, KeywordAndBatchLogLines) {
  const std::string ask = "keyword: ", sure = "[No]: ";
  std::string bytes = Scripted({{ask, "opensesame\r"}, {sure, "N"}, {ask, "OpenSesame\r"}, {sure, "Y"}},
                               [this] {
                                 Line(";KEYWORD opensesame BATCH:C:\\BBS\\CHECK.BAT", false,
                                              false);
                               });
  EXPECT_NE(bytes.find("Correct.\r\n"), std::string::npos) << bytes;
  EXPECT_NE(Log().find("Correct news keyword."), std::string::npos);

  bytes = Scripted({{ask, "wrong\r"}, {sure, "Y"}}, [this] {
    Line(";KEYWORD opensesame BATCH:C:\\BBS\\CHECK.BAT now", false, false);
  });
  EXPECT_NE(bytes.find("Incorrect - noted in log files."), std::string::npos);
  std::string log = Log();
  EXPECT_NE(log.find("Incorrect news keyword \"WRONG\"."), std::string::npos);
  // Record number 0, port 1, 2400 bit/s, 60 minutes, ANSI, node 1.
  EXPECT_NE(log.find("BATCH function requested; \"C:\\BBS\\CHECK.BAT 0 1 2400 60 1 1\"."),
            std::string::npos)
      << log;

  Line(";BATCH C:\\BBS\\RUN.BAT %R", false, false);
  EXPECT_NE(Log().find("Batch file \"C:\\BBS\\RUN.BAT 0 0 1 2400 60 1 1\"."), std::string::npos);
  EXPECT_EQ(Received(), std::string(kEsc + "40m"));  // only the colour put back
}

// The caller's names reach a batch command only as text, and only where
// the SysOp's text puts them: his "BATCH:" counts, one in a caller's name
// does not, and a name at the start of a line makes no command line of it.
TEST_F(AnsiCaller, CallersNamesReachABatchCommandOnlyAsText) {
  SessionCaller& caller = caller_;
  caller.UserName = "E $(touch /tmp/x);id>&2";
  caller.UserHandle = "`touch /tmp/y`";
  caller.LastCallDate = "11/01/93";  // the item is new: VERIFY asks
  StoreText("", false);
  const size_t from = Log().size();
  Scripted({}, [this] { Line(";BATCH C:\\BBS\\RUN.BAT %NAME% \"%HANDLE%\" %FIRST%", false, true); });
  Scripted({{"keyword: ", "wrong\r"}, {"[No]: ", "Y"}},
           [this] { Line(";KEYWORD opensesame BATCH:C:\\BBS\\KW.BAT,%LAST%", false, true); });
  Scripted({{"[Q]: ", "N"}, {"[?]: ", "Y"}},
           [this] { Line(";VERIFY BATCH:C:\\BBS\\NO.BAT,%HANDLE%", false, true); });
  std::string log = Log().substr(from);
  // Record number 0, port 1, 2400 bit/s, 60 minutes, ANSI, node 1.
  EXPECT_NE(log.find("Batch file \"C:\\BBS\\RUN.BAT E __touch /tmp/x__id__2 \"_touch /tmp/y_\" E 0 1 2400 60 1 1\"."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("BATCH function requested; \"C:\\BBS\\KW.BAT,/tmp/x__id__2 0 1 2400 60 1 1\"."), std::string::npos)
      << log;
  // The handle's blank ends the command, as any blank after "BATCH:" does.
  EXPECT_NE(log.find("BATCH function requested; \"C:\\BBS\\NO.BAT,_touch 0 1 2400 60 1 1\"."), std::string::npos)
      << log;

  caller.UserName = "Ann BATCH:touch>made";
  const size_t next = Log().size();
  Scripted({{"keyword: ", "wrong\r"}, {"[No]: ", "Y"}},
           [this] { Line(";KEYWORD opensesame %NAME%", false, true); });
  caller.UserName = ";BATCH touch made";
  const std::string shown = Scripted({}, [this] { Line("%NAME% was here", false, true); });
  EXPECT_NE(shown.find(";BATCH touch made was here\r\n"), std::string::npos) << shown;
  log = Log().substr(next);
  EXPECT_NE(log.find("Incorrect news keyword \"WRONG\"."), std::string::npos) << log;
  EXPECT_EQ(log.find("BATCH"), std::string::npos) << log;
  EXPECT_EQ(log.find("Batch file"), std::string::npos) << log;
}

// Nor does a HANGUP in his name hang him up. A hang-up ends the program,
// so the commands run in a child of the test that must reach its own end.
TEST_F(AnsiCaller, AHangUpInTheCallersNameHangsNobodyUp) {
  caller_.UserName = "Ann HANGUP";
  caller_.LastCallDate = "11/01/93";  // the item is new: VERIFY asks
  StoreText("", false);
  EXPECT_EXIT(
      {
        Scripted({{"keyword: ", "wrong\r"}, {"[No]: ", "Y"}},
                 [this] { Line(";KEYWORD opensesame %NAME%", false, true); });
        Scripted({{"[Q]: ", "N"}, {"[?]: ", "Y"}}, [this] { Line(";VERIFY %NAME%", false, true); });
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(AnsiCaller, AttachedFileIsPresented) {
  std::string path = dir_ + "/NEWS.ZIP";
  std::ofstream(path, std::ios::binary) << std::string(1234567, 'z');
  std::string bytes = Scripted({{"[No]: ", "N"}}, [&] { Line(";FILE " + path, false, false); });
  EXPECT_NE(bytes.find("Filename : " + kEsc + "1;36;40mNEWS.ZIP\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("1,234,567 bytes\r\n\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("Do you wish to receive this file? [No]: "), std::string::npos);
  EXPECT_TRUE(bytes.find("No\r\n") != std::string::npos);

  Line(";FILE " + dir_ + "/MISSING.ZIP", false, false);
  EXPECT_EQ(Received(), kEsc + "40m");  // nothing shown, the colour put back
}

}  // namespace
}  // namespace korvel
