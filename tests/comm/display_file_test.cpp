// Display files: line assembly, the split of long lines with codes, and the
// choice of the file variant.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "caller_line.h"
#include "comm/colour.h"
#include "comm/session.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

using testing_support::RemoteSessionTest;

// Filled by RecordLine while ShowFileAs or ShowDisplayFile runs, then compared by the tests with
// the pieces they expect. It is a global because RecordLine is a plain function, so it outlives a
// single test and has to be cleared between runs.
std::vector<std::string> gShownLines;

// Gives the line back unchanged, which lets a test compare Received() directly with the text it
// wrote to the file.
std::string RecordLine(const std::string& line) {
  gShownLines.push_back(line);
  return line;
}

class DisplayFileTest : public RemoteSessionTest {
 protected:
  void SetUp() override {
    RemoteSessionTest::SetUp();
    // The directory name has a dot of its own, which VariantChain needs to show that only the
    // extension of the file name is exchanged.
    ASSERT_EQ(mkdir((root_ + "/RG.110").c_str(), 0755), 0);
    // Paths such as T:\PLAIN.ASC then lead to root_/PLAIN.ASC. The last argument overwrites the
    // value an earlier test left, whose directory was another one.
    setenv("KORVEL_DRIVE_T", root_.c_str(), 1);
    gShownLines.clear();
  }
  // Writes a display file below the drive T: directory.
  void Write(const std::string& relative, const std::string& bytes) {
    std::ofstream out(root_ + "/" + relative, std::ios::binary);
    out << bytes;
  }

  // Must stay declared before root_, since members are initialised in order of declaration and
  // root_ takes its path from here.
  testing::ScratchDir scratch_{"display"};
  const std::string root_ = scratch_.Path();
};

TEST_F(DisplayFileTest, LineEndsInEitherOrder) {
  Sess().Emulation = 0;
  // CR LF and LF CR each count as one line end, so no empty line appears between the texts. The
  // caller gets CR LF for both, and nothing after "three", which has no line end in the file.
  Write("PLAIN.ASC", "one\r\ntwo\n\rthree");
  ShowFileAs("T:\\PLAIN.ASC", 0, RecordLine);
  EXPECT_EQ(Sess().LastError, 0);
  EXPECT_EQ(gShownLines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Received(), "one\r\ntwo\r\nthree");
}

TEST_F(DisplayFileTest, AnsiLongLineIsCutBeforeACode) {
  // 300 characters, an ANSI colour code starting at character 230.
  std::string line(229, 'a');
  // The code takes 7 bytes, characters 230 to 236, and 64 letters b fill the line to 300. The code
  // would fit into a piece of 255, yet the cut comes before it: 229 characters, then 71.
  line += "\x1B[1;31m";
  line += std::string(300 - line.size(), 'b');
  Write("LONG.ANS", line + "\r\n");
  ShowFileAs("T:\\LONG.ANS", 1, RecordLine);
  ASSERT_EQ(gShownLines.size(), 2u);
  EXPECT_EQ(gShownLines[0], std::string(229, 'a'));
  EXPECT_EQ(gShownLines[1], line.substr(229));
  // The caller sees the pieces joined: no line end between them.
  EXPECT_EQ(Received(), line + "\r\n");
}

TEST_F(DisplayFileTest, LongLinesWithoutCodes) {
  const std::string line(300, 'x');
  Write("LONG.ANS", line);
  Write("LONG.ASC", line);
  ShowFileAs("T:\\LONG.ANS", 1, RecordLine);
  Sess().Emulation = 0;
  ShowFileAs("T:\\LONG.ASC", 0, RecordLine);
  // Without a code to cut at, a piece holds 255 characters: 300 = 255 + 45, the same for both
  // emulations.
  const std::vector<std::string> expected = {std::string(255, 'x'), std::string(45, 'x')};
  EXPECT_EQ(gShownLines, (std::vector<std::string>{expected[0], expected[1], expected[0],
                                                   expected[1]}));
}

TEST_F(DisplayFileTest, AvatarAttributeThirteenIsNotALineEnd) {
  Sess().Emulation = 2;
  // The attribute byte and the LF after it look like CR LF. The 0D belongs to the colour code and
  // the LF left over ends no line either, so only the CR LF after "y" splits the text.
  const std::string colour("\x16\x01\x0D\x0A", 4);  // attribute 0Dh... then a LF
  Write("AV.AVT", "x" + colour + "y\r\nz");
  ShowFileAs("T:\\AV.AVT", 2, RecordLine);
  EXPECT_EQ(gShownLines, (std::vector<std::string>{"x" + colour + "y", "z"}));
  EXPECT_EQ(CurrentAttr(), 0x0D);
}

TEST_F(DisplayFileTest, AvatarLongLineIsCutBeforeACode) {
  Sess().Emulation = 2;
  // 240 + 3 + 30 makes 273 bytes, more than one piece holds. The cut falls before the three-byte
  // code, leaving 33 bytes for the second piece.
  std::string line(240, 'a');
  line += std::string("\x16\x01\x1E", 3);
  line += std::string(30, 'b');
  Write("LONG.AVT", line);
  ShowFileAs("T:\\LONG.AVT", 2, RecordLine);
  ASSERT_EQ(gShownLines.size(), 2u);
  EXPECT_EQ(gShownLines[0], std::string(240, 'a'));
  EXPECT_EQ(gShownLines[1], line.substr(240));
}

TEST_F(DisplayFileTest, EndOfFileMarkEndsTheText) {
  Sess().Emulation = 0;
  // Nothing from the 1A byte on reaches the hook, and the CR LF just before it does not produce an
  // empty last line.
  Write("ART.ASC", "art\r\n\x1ASAUCE00 record");
  ShowFileAs("T:\\ART.ASC", 0, RecordLine);
  EXPECT_EQ(gShownLines, (std::vector<std::string>{"art"}));
}

TEST_F(DisplayFileTest, MissingFileReportsNine) {
  ShowFileAs("T:\\NOWHERE.ANS", 1, RecordLine);
  EXPECT_EQ(Sess().LastError, 9);
  EXPECT_TRUE(gShownLines.empty());
}

struct VariantCase {
  uint8_t emulation;
  std::vector<std::string> files;  // variants that exist
  std::string shown;               // extension of the one shown, "" for none
};

TEST_F(DisplayFileTest, VariantChain) {
  // Emulation 1 tries ANS, ASC, MSG; emulation 2 goes from AVT straight to ASC, passing over an
  // existing ANS; emulation 0 takes ASC or MSG and reports 9 when only ANS and AVT exist.
  const std::vector<VariantCase> cases = {
      {1, {"ANS", "ASC", "MSG"}, "ANS"}, {1, {"ASC", "MSG"}, "ASC"}, {1, {"MSG"}, "MSG"},
      {2, {"AVT", "ANS", "ASC"}, "AVT"}, {2, {"ANS", "ASC"}, "ASC"}, {0, {"ANS", "AVT"}, ""},
      {0, {"ASC", "ANS"}, "ASC"},        {0, {"MSG"}, "MSG"},
  };
  int n = 0;
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    // Each case gets its own base name, so files of an earlier case cannot be picked up. The
    // increment happens here, which is why the call below uses n - 1.
    const std::string base = "RG.110/V" + std::to_string(n++);
    // Each variant holds its own extension as text, so the recorded line tells which file was
    // chosen.
    for (const std::string& ext : c.files) Write(base + "." + ext, ext + "\r\n");
    gShownLines.clear();
    Sess().Emulation = c.emulation;
    // Given with a different extension; the dot of the directory stays.
    ShowDisplayFile("T:\\RG.110\\V" + std::to_string(n - 1) + ".TXT", RecordLine);
    if (c.shown.empty()) {
      EXPECT_EQ(Sess().LastError, 9);
      EXPECT_TRUE(gShownLines.empty());
    } else {
      EXPECT_EQ(Sess().LastError, 0);
      EXPECT_EQ(gShownLines, (std::vector<std::string>{c.shown}));
    }
  }
}

TEST_F(DisplayFileTest, NoSessionShowsNothing) {
  // With the session closed an existing file is not shown, and the error is 1 rather than the 9 of
  // a missing file.
  Sess().SessionOpen = false;
  Write("PLAIN.ASC", "one\r\n");
  ShowFileAs("T:\\PLAIN.ASC", 0, RecordLine);
  EXPECT_EQ(Sess().LastError, 1);
  Sess().SessionOpen = true;
  EXPECT_TRUE(gShownLines.empty());
}

}  // namespace
}  // namespace korvel
