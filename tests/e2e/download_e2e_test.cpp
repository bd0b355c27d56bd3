// A file attached to a news item, received by a caller with a real Zmodem
// receiver (lrzsz's rz) on his end of the line: over a socket, over telnet
// and over a serial line; the protocol question; the bytes left on the line
// after the transfer; a caller who hangs up in the middle of the transfer
// and one who hangs up just after it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "e2e/e2e_config.h"
#include "e2e/e2e_items.h"
#include "e2e/e2e_script.h"
#include "fixture/drop_file_fixture.h"
#include "fixture/host_fixture.h"
#include "support/door_process.h"
#include "support/door_script.h"
#include "support/tmux_console.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileDos = "C:\\FILES\\ALLBYTES.BIN";
constexpr int kTransferMs = 60000;

// A few megabytes holding every byte value, in runs and mixed, with what a
// telnet line or a Zmodem stream treats specially among them (0xFF, IAC
// sequences, CAN 0x18, XON and XOFF, CR LF and CR NUL).
std::string AttachedBytes() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.append(1024, static_cast<char>(value));
  bytes += std::string("\xFF\xFF\xFF\xFB\x01\xFF\xFA\x18\xFF\xF0\r\n\r\0\x18\x18\x18\x18\x18\x11\x13", 21);
  uint32_t state = 12345;
  while (bytes.size() < 3 * 1024 * 1024) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(state >> 23));
  }
  return bytes;
}

class DownloadE2E : public DoorScript {
 protected:
  void SetUp() override {
    if (ProgramDirectory("sz").empty() || ProgramDirectory("rz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    fixture::AreaDescription area;
    area.DirBaseName = "FILES";
    area.FileDir = "C:\\FILES\\";
    area.Files = {{"OTHER.ZIP", 2}, {"ALLBYTES.BIN", 5, true}};
    bbs_.Host.Areas = {area};
    bbs_.PrimeStore();
    ChangeConfig(bbs_, [](NewsConfig& c) {
      c.SetProtocolPath(ProgramDirectory("sz"));
      c.SetZmodemCommand("sz -b %F");
      c.SetYmodemCommand("");
      c.SetXmodemCommand("");
      c.SetUpdateDownloadCount(true);
    });
    original_ = AttachedBytes();
    WriteFileBytes(bbs_.Root() + "/FILES/ALLBYTES.BIN", original_);
    PostItem(bbs_, "Attached", std::string("Before the file\r\n;FILE ") + kFileDos + "\r\nAfter the file\r\n");
  }

  void StartRead(LineKind line = LineKind::kSocket) {
    StartDoor({"READ", "1", "1", "38400"}, line);
    Answer("Press any key", " ");
  }
  // The rest of the item after the file, answering the page pauses on the
  // way, and the end of the door.
  void FinishReading() {
    ASSERT_NO_FATAL_FAILURE(Expect("After the file"));
    ASSERT_NO_FATAL_FAILURE(ExpectPassingPausesOn(*door_, "(R)eread", " "));
    door_->Send("\r");
    EXPECT_EQ(door_->WaitExit(), 0);
  }
  // Up to the protocol question, the file accepted.
  void AcceptTheFile() {
    Expect("There is a file attached to this news item." + CRLF + CRLF);
    Expect("Filename : " + Sgr("1;36;40") + "ALLBYTES.BIN" + CRLF);
    Expect("3,145,728 bytes" + CRLF + CRLF);
    Answer("Do you wish to receive this file? [No]: ", "Y");
    Expect("Yes" + CRLF);
    Expect("Protocol (");
    Expect("): " + Sgr("1;36;40"));
  }
  // Zmodem chosen at the protocol question and rz run on the caller's end
  // until it ends, receiving into Received().
  void ReceiveByZmodem() {
    door_->Send("Z");
    ASSERT_NO_FATAL_FAILURE(Expect("Z" + CRLF + CRLF));
    fs::create_directories(Received());
    ASSERT_EQ(door_->RunOnCallerEnd({"rz", "-b", "-y"}, Received(), kTransferMs), 0)
        << ReadFileBytes(Received() + "/program.err");
  }
  std::string Received() const { return bbs_.Root() + "/received"; }
  uint16_t DownloadCount() const {
    return fixture::Word16At(fixture::ReadRecord(bbs_.Root() + "/RG/DATA/FILES.DIR", fixture::kDirEntrySize, 1), 76);
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(bbs_.ProgramDir())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".SWP") || name.starts_with("KORVEL-FSE-")) found.push_back(name);
    }
    return found;
  }

  std::string original_;
};

class DownloadOverLine : public DownloadE2E, public ::testing::WithParamInterface<LineKind> {};

TEST_P(DownloadOverLine, RzReceivesTheFileByteForByteAndTheDownloadIsCounted) {
  StartRead(GetParam());
  AcceptTheFile();
  ASSERT_NO_FATAL_FAILURE(ReceiveByZmodem());
  fs::remove(Received() + "/program.err");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Received())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "ALLBYTES.BIN");
  const std::string got = ReadFileBytes(files[0].string());
  EXPECT_EQ(got.size(), original_.size());
  EXPECT_TRUE(got == original_) << "the received file differs";

  FinishReading();
  const std::string log = bbs_.Log();
  EXPECT_NE(log.find("Download file \"C:\\FILES\\ALLBYTES.BIN\" (Zmodem)."), std::string::npos) << log;
  EXPECT_NE(log.find("Download complete."), std::string::npos) << log;
  EXPECT_EQ(log.find("Could not update download counter."), std::string::npos) << log;
  EXPECT_EQ(DownloadCount(), 6);
}

// What the caller's end sends once the transfer is over (the receiver's
// "OO" again, and 200 ms later a "Y" and Enter, as a terminal answering by
// itself would) is no answer: the next item's question right after the
// download still waits for the caller.
TEST_P(DownloadOverLine, BytesLeftByTheTransferAreNotTakenAsKeys) {
  PostItem(bbs_, "Twice", std::string(";FILE ") + kFileDos + "\r\n;FILE " + kFileDos + "\r\nAfter the file\r\n");
  StartRead(GetParam());
  Answer("Do you wish to receive this file? [No]: ", "N");
  Answer("(R)eread", "\r");
  AcceptTheFile();
  ASSERT_NO_FATAL_FAILURE(ReceiveByZmodem());
  door_->Send("OO");
  door_->Drain(200);
  door_->Send("Y\r");
  Expect("Do you wish to receive this file? [No]: " + Sgr("1;36;40"));
  door_->Drain(1500);
  EXPECT_EQ(door_->Since(door_->Mark()), "") << "the door answered the question by itself";
  EXPECT_TRUE(door_->Running());
  door_->Send("N");
  Expect("No" + CRLF);
  FinishReading();
  EXPECT_NE(bbs_.Log().find("Download complete."), std::string::npos) << bbs_.Log();
}

INSTANTIATE_TEST_SUITE_P(Lines, DownloadOverLine,
                         ::testing::Values(LineKind::kSocket, LineKind::kTelnet, LineKind::kSerial),
                         [](const ::testing::TestParamInfo<LineKind>& p) { return LineName(p.param); });

// SETUP keeps the protocol path upper-cased and with a backslash; the
// programs of a Linux directory entered there are found all the same.
// A host that starts the door with a drop file has no file areas of the
// door's kind: the caller still gets the file, and with "Update DL Count"
// on nothing is counted and the run goes on.
TEST_F(DownloadE2E, ADropFileHostSendsTheFileAndCountsNothing) {
  // A caller without a read mark would first get the installation item: a
  // PACK two days on drops it.
  ASSERT_EQ(bbs_.Run({"PACK"}, "1993-11-08 10:00:00").ExitCode, 0);
  const std::string drop = bbs_.Root() + "/door32.sys";
  WriteFileBytes(drop, fixture::DropFileText(fixture::Door32Lines(fixture::Door32Description{})));
  door_ = std::make_unique<DoorProcess>(bbs_, std::vector<std::string>{"READ", drop}, LineKind::kTelnet);
  door_->LineFromDropFile();
  ASSERT_TRUE(door_->Start()) << door_->Error();
  Answer("Press any key", " ");
  AcceptTheFile();
  ASSERT_NO_FATAL_FAILURE(ReceiveByZmodem());
  EXPECT_TRUE(ReadFileBytes(Received() + "/ALLBYTES.BIN") == original_) << "the received file differs";
  FinishReading();
  const std::string log = bbs_.ReadProgramFile("KORVEL.LOG");  // the news directory's, under such a host
  EXPECT_NE(log.find("Download complete."), std::string::npos) << log;
  EXPECT_EQ(log.find("Could not update download counter."), std::string::npos) << log;
  EXPECT_EQ(DownloadCount(), 5);
}

TEST_F(DownloadE2E, AProtocolPathEnteredInSetupStillFindsTheProgram) {
  const std::string dir = ProgramDirectory("sz");
  StartDoor({"SETUP", "0", "1", "38400"});
  Answer("Press any key", " ");
  Answer("Enter selection (Q=Quit): ", "A");
  Expect("Path to Protocols:");
  door_->Send("\x18" + dir + "\r");  // Ctrl-X erases the value shown first
  Answer("Enter selection (Q=Quit): ", "Q");
  EXPECT_EQ(door_->WaitExit(), 0);
  std::string upper = dir;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  ChangeConfig(bbs_, [&](NewsConfig& c) { EXPECT_EQ(c.ProtocolPath(), upper + "\\"); });

  StartRead();
  AcceptTheFile();
  ASSERT_NO_FATAL_FAILURE(ReceiveByZmodem());
  EXPECT_TRUE(ReadFileBytes(Received() + "/ALLBYTES.BIN") == original_);
  FinishReading();
  EXPECT_NE(bbs_.Log().find("Download complete."), std::string::npos) << bbs_.Log();
}

// "?" lists the protocols that have a command, keys of others are ignored,
// a protocol whose program is missing asks again, Q ends without a transfer.
TEST_F(DownloadE2E, TheProtocolQuestion) {
  ChangeConfig(bbs_, [](NewsConfig& c) {
    c.SetOtherProtocol1Name("Missing protocol");
    c.SetOtherProtocol1Command("no-such-protocol %F");
  });
  StartRead();
  AcceptTheFile();
  const size_t asked = door_->Mark();
  door_->Send("yx2a?");
  Expect("?" + CRLF + CRLF + Sgr("0;36;40") + "Q. Quit" + CRLF + "Z. Zmodem" + CRLF + "1. Missing protocol" + CRLF +
         CRLF);
  EXPECT_EQ(door_->Since(asked).substr(0, 3), "?" + CRLF) << "the other keys were ignored";
  Expect("Protocol (");
  door_->Send("1");
  Expect("1" + CRLF + CRLF);
  Expect("Protocol (");
  door_->Send("q");
  Expect("Q" + CRLF + CRLF);
  FinishReading();
  const std::string log = bbs_.Log();
  EXPECT_NE(log.find("Download file \"C:\\FILES\\ALLBYTES.BIN\" (Other1)."), std::string::npos) << log;
  EXPECT_EQ(log.find("Download complete."), std::string::npos) << log;
  EXPECT_EQ(DownloadCount(), 5);
}

// With memory swapping the swap file is there while the transfer runs; a
// caller who hangs up in the middle ends the transfer and the door, and
// nothing is left behind.
TEST_F(DownloadE2E, ACallerWhoHangsUpDuringTheTransferEndsTheDoor) {
  ChangeConfig(bbs_, [](NewsConfig& c) { c.SetMemorySwapping(1); });
  StartRead();
  AcceptTheFile();
  door_->Send("Z");
  // The sender's start: "rz", then its first Zmodem header.
  Expect("rz\r");
  const std::string swap = bbs_.ProgramDir() + "NEWS_1.SWP";
  struct stat st{};
  ASSERT_EQ(stat(swap.c_str(), &st), 0) << "no swap file while the program runs";
  EXPECT_GT(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  door_->CloseCaller();
  EXPECT_EQ(door_->WaitExit(), 0);
  EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
  const std::string log = bbs_.Log();
  EXPECT_NE(log.find("Download file \"C:\\FILES\\ALLBYTES.BIN\" (Zmodem)."), std::string::npos) << log;
  EXPECT_NE(log.find("Carrier lost while \""), std::string::npos) << log;
  EXPECT_EQ(log.find("Download complete."), std::string::npos) << log;
  EXPECT_EQ(DownloadCount(), 5);
}

// A caller who hangs up while the door waits for the line to fall quiet
// after the transfer ends the door as a carrier loss; the file he received
// counts as downloaded.
TEST_F(DownloadE2E, ACallerWhoHangsUpWhileTheLineSettlesEndsTheDoor) {
  StartRead();
  AcceptTheFile();
  ASSERT_NO_FATAL_FAILURE(ReceiveByZmodem());
  // Bytes every 100 ms keep the line from falling quiet.
  for (int i = 0; i < 8; ++i) {
    door_->Send("O");
    door_->Drain(100);
  }
  EXPECT_EQ(door_->Since(door_->Mark()).find("After the file"), std::string::npos) << "the door went on meanwhile";
  door_->CloseCaller();
  EXPECT_EQ(door_->WaitExit(), 0);
  const std::string log = bbs_.Log();
  EXPECT_NE(log.find("Download complete."), std::string::npos) << log;
  EXPECT_EQ(log.find("Carrier lost while \""), std::string::npos) << "the program had ended: " << log;
  EXPECT_NE(log.find("Ended: carrier lost."), std::string::npos) << log;
  EXPECT_EQ(DownloadCount(), 6);
}

// A local session offers the file but never asks for a protocol.
TEST_F(DownloadE2E, ALocalSessionIsNeverAskedForAProtocol) {
  if (!TmuxConsole::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxConsole console(bbs_, {"READ", "1", "1", "0"});
  ASSERT_TRUE(console.Start());
  ASSERT_TRUE(console.WaitForScreen("Press any key")) << console.Capture();
  console.Type(" ");
  ASSERT_TRUE(console.WaitForScreen("Do you wish to receive this file?")) << console.Capture();
  console.Type("Y");
  ASSERT_TRUE(console.WaitForScreen("(R)eread")) << console.Capture();
  const std::string screen = console.Capture();
  EXPECT_NE(screen.find("Do you wish to receive this file? [No]: Yes"), std::string::npos) << screen;
  EXPECT_NE(screen.find("After the file"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Protocol ("), std::string::npos) << screen;
  console.Key("Enter");
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_EQ(bbs_.Log().find("Download file"), std::string::npos);
}

}  // namespace
}  // namespace korvel::testing
