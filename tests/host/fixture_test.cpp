// The fixture builder writes every host field where the host format has it.
// The offsets below are the host format's own table, written down here
// independently of the writer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/host_fixture.h"
#include "support/scratch_dir.h"

namespace korvel::fixture {
namespace {

namespace fs = std::filesystem;

class FixtureTest : public ::testing::Test {
 protected:
  static HostDescription Sample() {
    HostDescription h;
    h.MainDir = "C:\\RG\\";
    h.DataDir = "C:\\RG\\DATA\\";
    h.TextDir = "C:\\RG\\TEXT\\";
    h.LogDir = "D:\\LOGS\\";
    h.SysopName = "Orla Venmark";
    h.Ratios = {{0, -3}, {20, 512}, {255, 7}};
    h.PausePrompt = "^5[^3Press any key^5]";
    UserDescription u;
    u.Handle = "Quiet Fox";
    u.RealName = "Tamsin Vey";
    u.FirstOnDate = "02/03/91";
    u.LastOnDate = "11/05/93";
    u.Flags = {0, 12, 15, 23};
    u.LetterFlags = "AHZ";
    u.GLetter = 'M';
    u.MinutesLeft = -2;
    u.PValue = 300;
    u.CallCount = 0xBEEF;
    u.ZCount = 513;
    u.Level = 200;
    u.DValue = 9;
    u.SchemeNumber = 2;
    UserDescription blank;
    blank.Empty = true;
    h.Users = {blank, u};
    SchemeDescription s1, s2;
    s1.Description = "Plain";
    s2.Description = "Ocean";
    s2.Colours = {0x10, 0x1F, 0x9E, 3, 4, 5, 6, 7, 8, 0xFF};
    h.Schemes = {s1, s2};
    AreaDescription a;
    a.Name = "Games";
    a.DirBaseName = "GAMES";
    a.FileDir = "C:\\FILES\\GAMES\\";
    a.DirInFileDir = true;
    a.Files = {{"ABC.ZIP", 4}, {"  abc.zip", 65535}};
    AreaDescription b;
    b.Name = "Text";
    b.DirBaseName = "TEXT";
    b.FileDir = "C:\\FILES\\TEXT";
    b.Files = {{"READ.ME", 1}};
    h.Areas = {a, b};
    return h;
  }

  testing::ScratchDir scratch_{"fixture"};
  const std::string root_ = scratch_.Path();
};

TEST_F(FixtureTest, EveryFieldSitsAtItsOffset) {
  const HostDescription h = Sample();
  ASSERT_EQ(WriteHost(h, root_), "");

  const std::string cfgPath = root_ + "/RG/RENEGADE.DAT";
  EXPECT_EQ(fs::file_size(cfgPath), 9471u);
  auto cfg = ReadRecord(cfgPath, 9471, 0);
  ASSERT_EQ(cfg.size(), 9471u);
  struct Text { size_t offset; std::string value; };
  for (const Text& t : {Text{0, "C:\\RG\\DATA\\"}, Text{41, "C:\\RG\\TEXT\\"},
                        Text{123, "D:\\LOGS\\"}, Text{423, "Orla Venmark"}}) {
    SCOPED_TRACE(t.offset);
    EXPECT_EQ(cfg[t.offset], t.value.size());
    EXPECT_EQ(std::string(cfg.begin() + t.offset + 1, cfg.begin() + t.offset + 1 + t.value.size()), t.value);
  }
  // Ratio table: 256 little-endian signed words from 4355.
  EXPECT_EQ(cfg[4355], 0xFD);
  EXPECT_EQ(cfg[4356], 0xFF);
  EXPECT_EQ(cfg[4355 + 40], 0x00);
  EXPECT_EQ(cfg[4355 + 41], 0x02);
  EXPECT_EQ(cfg[4355 + 510], 7);
  EXPECT_EQ(cfg[4355 + 2], 0);

  const std::string strPath = root_ + "/RG/DATA/STRING.DAT";
  EXPECT_EQ(fs::file_size(strPath), 4166u);
  auto str = ReadRecord(strPath, 4166, 0);
  ASSERT_EQ(str.size(), 4166u);
  EXPECT_EQ(str[730], 21);
  EXPECT_EQ(std::string(str.begin() + 731, str.begin() + 752), "^5[^3Press any key^5]");

  const std::string usersPath = root_ + "/RG/DATA/USERS.DAT";
  EXPECT_EQ(fs::file_size(usersPath), 2u * 1567u);
  auto gap = ReadRecord(usersPath, 1567, 0);
  ASSERT_EQ(gap.size(), 1567u);
  EXPECT_EQ(std::count(gap.begin(), gap.end(), 0), 1567);
  auto u = ReadRecord(usersPath, 1567, 1);
  ASSERT_EQ(u.size(), 1567u);
  EXPECT_EQ(u[0], 9);
  EXPECT_EQ(std::string(u.begin() + 1, u.begin() + 10), "Quiet Fox");
  EXPECT_EQ(u[37], 10);
  EXPECT_EQ(std::string(u.begin() + 38, u.begin() + 48), "Tamsin Vey");
  EXPECT_EQ(u[117], 8);
  EXPECT_EQ(std::string(u.begin() + 118, u.begin() + 126), "02/03/91");
  EXPECT_EQ(u[126], 8);
  EXPECT_EQ(std::string(u.begin() + 127, u.begin() + 135), "11/05/93");
  // Flag n = bit (n mod 8) of byte 370 + n div 8: 0 -> 370.0, 12 -> 371.4,
  // 15 -> 371.7, 23 -> 372.7.
  EXPECT_EQ(u[370], 0x01);
  EXPECT_EQ(u[371], 0x90);
  EXPECT_EQ(u[372], 0x80);
  // Letter c = bit ((c-64) mod 8) of byte 375 + (c-64) div 8: A=1 -> 375.1,
  // H=8 -> 376.0, Z=26 -> 378.2.
  EXPECT_EQ(u[375], 0x02);
  EXPECT_EQ(u[376], 0x01);
  EXPECT_EQ(u[377], 0x00);
  EXPECT_EQ(u[378], 0x04);
  EXPECT_EQ(u[404], 'M');
  EXPECT_EQ(u[417], 0xFE);
  EXPECT_EQ(u[418], 0xFF);
  EXPECT_EQ(u[421], 0x2C);
  EXPECT_EQ(u[422], 0x01);
  EXPECT_EQ(u[427], 0xEF);
  EXPECT_EQ(u[428], 0xBE);
  EXPECT_EQ(u[429], 0x01);
  EXPECT_EQ(u[430], 0x02);
  EXPECT_EQ(u[451], 200);
  EXPECT_EQ(u[452], 9);
  EXPECT_EQ(u[1564], 2);

  const std::string schemePath = root_ + "/RG/DATA/SCHEME.DAT";
  EXPECT_EQ(fs::file_size(schemePath), 2u * 231u);
  auto s = ReadRecord(schemePath, 231, 1);
  ASSERT_EQ(s.size(), 231u);
  EXPECT_EQ(s[0], 5);
  EXPECT_EQ(std::string(s.begin() + 1, s.begin() + 6), "Ocean");
  const uint8_t colours[10] = {0x10, 0x1F, 0x9E, 3, 4, 5, 6, 7, 8, 0xFF};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s[31 + i], colours[i]) << "colour " << i;

  const std::string basesPath = root_ + "/RG/DATA/FBASES.DAT";
  EXPECT_EQ(fs::file_size(basesPath), 2u * 237u);
  auto a = ReadRecord(basesPath, 237, 0);
  ASSERT_EQ(a.size(), 237u);
  EXPECT_EQ(a[41], 5);
  EXPECT_EQ(std::string(a.begin() + 42, a.begin() + 47), "GAMES");
  EXPECT_EQ(a[54], 15);
  EXPECT_EQ(std::string(a.begin() + 55, a.begin() + 70), "C:\\FILES\\GAMES\\");
  EXPECT_EQ(a[163] & 0x04, 0x04);
  auto b = ReadRecord(basesPath, 237, 1);
  ASSERT_EQ(b.size(), 237u);
  EXPECT_EQ(b[163] & 0x04, 0);

  // The first area keeps its .DIR beside its files, the second in DataDir.
  const std::string gamesDir = root_ + "/FILES/GAMES/GAMES.DIR";
  EXPECT_EQ(fs::file_size(gamesDir), 2u * 146u);
  auto e = ReadRecord(gamesDir, 146, 1);
  ASSERT_EQ(e.size(), 146u);
  EXPECT_EQ(e[0], 9);
  EXPECT_EQ(std::string(e.begin() + 1, e.begin() + 10), "  abc.zip");
  EXPECT_EQ(e[76], 0xFF);
  EXPECT_EQ(e[77], 0xFF);
  auto t = ReadRecord(root_ + "/RG/DATA/TEXT.DIR", 146, 0);
  ASSERT_EQ(t.size(), 146u);
  EXPECT_EQ(t[76], 1);
  EXPECT_TRUE(fs::is_directory(root_ + "/FILES/TEXT"));
  EXPECT_TRUE(fs::is_directory(root_ + "/RG/TEXT"));
  EXPECT_TRUE(fs::is_directory(root_ + "/drive-d/LOGS"));
}

TEST_F(FixtureTest, TextFieldsAreCutToTheirCapacity) {
  HostDescription h;
  h.DataDir = "C:\\" + std::string(60, 'D') + "\\";
  UserDescription u;
  u.Handle = std::string(50, 'H');
  u.FirstOnDate = "01/02/1993";
  h.Users = {u};
  h.Schemes = {SchemeDescription{std::string(40, 'S'), {}}};
  auto cfg = ConfigRecord(h);
  EXPECT_EQ(cfg[0], 40);
  EXPECT_EQ(cfg[41], h.TextDir.size());  // the next field is untouched
  auto rec = UserRecord(u);
  EXPECT_EQ(rec[0], 36);
  EXPECT_EQ(rec[37], 0);  // real name empty: the handle did not spill into it
  EXPECT_EQ(rec[117], 8);
  EXPECT_EQ(SchemeRecord(h.Schemes[0])[0], 30);
}

TEST_F(FixtureTest, ReaderHelpersAndShortFiles) {
  ASSERT_EQ(WriteHost(Sample(), root_), "");
  const std::string usersPath = root_ + "/RG/DATA/USERS.DAT";
  EXPECT_EQ(RecordCount(usersPath, 1567), 2u);
  EXPECT_TRUE(ReadRecord(usersPath, 1567, 2).empty());
  EXPECT_TRUE(ReadRecord(root_ + "/missing", 10, 0).empty());
  auto u = ReadRecord(usersPath, 1567, 1);
  EXPECT_EQ(CountedAt(u, 0), "Quiet Fox");
  EXPECT_EQ(Int16At(u, 417), -2);
  EXPECT_EQ(Word16At(u, 427), 0xBEEF);
  EXPECT_EQ(ByteAt(u, 1564), 2);
  // A length byte beyond the record is cut at the record's end.
  std::vector<uint8_t> damaged = {200, 'a', 'b'};
  EXPECT_EQ(CountedAt(damaged, 0), "ab");
}

TEST_F(FixtureTest, EnvironmentMapsEveryDriveInUse) {
  HostDescription h = Sample();
  auto env = HostEnvironment(h, root_);
  auto value = [&](const std::string& name) {
    for (const auto& [n, v] : env)
      if (n == name) return v;
    return std::string("<unset>");
  };
  EXPECT_EQ(value("KORVEL_DRIVE_C"), root_);
  EXPECT_EQ(value("KORVEL_DRIVE_D"), root_ + "/drive-d");
  EXPECT_EQ(value("RENEGADE"), "C:\\RG\\");
  EXPECT_EQ(value("KORVEL_DRIVE_E"), "<unset>");
  EXPECT_EQ(LinuxPath("d:\\logs\\KORVEL.LOG", root_), root_ + "/drive-d/logs/KORVEL.LOG");
  EXPECT_EQ(LinuxPath("\\RG", root_), root_ + "/RG");
}

// The readable format gives the same bytes as the description it names.
TEST_F(FixtureTest, TextDescriptionBuildsTheSameRecords) {
  const char* text = R"(# sample host
[host]
main = C:\RG\
data = C:\RG\DATA\
text = C:\RG\TEXT\
log = D:\LOGS\
sysop = Orla Venmark
ratio = 0 -3
ratio = 20 512
ratio = 255 7
pause = "^5[^3Press any key^5]"

[user 1]
handle = Quiet Fox
name = Tamsin Vey
first-on = 02/03/91
last-on = 11/05/93
flags = 0 12 15 23
letters = AHZ
g = M
minutes = -2
p = 300
calls = 0xBEEF
z = 513
level = 200
d = 9
scheme = 2

[scheme 1]
description = Plain
[scheme 2]
description = Ocean
colours = 0x10 0x1F 0x9E 3 4 5 6 7 8 255

[area 1]
name = Games
dir = GAMES
path = C:\FILES\GAMES\
dir-in-path = yes
file = ABC.ZIP 4
file = "  abc.zip" 65535
[area 2]
name = Text
dir = TEXT
path = C:\FILES\TEXT
file = READ.ME 1
)";
  HostDescription parsed;
  ASSERT_EQ(ParseDescription(text, parsed), "");
  const HostDescription expected = Sample();
  EXPECT_EQ(ConfigRecord(parsed), ConfigRecord(expected));
  EXPECT_EQ(StringsRecord(parsed), StringsRecord(expected));
  ASSERT_EQ(parsed.Users.size(), 2u);
  EXPECT_EQ(UserRecord(parsed.Users[0]), UserRecord(expected.Users[0]));
  EXPECT_EQ(UserRecord(parsed.Users[1]), UserRecord(expected.Users[1]));
  ASSERT_EQ(parsed.Schemes.size(), 2u);
  EXPECT_EQ(SchemeRecord(parsed.Schemes[1]), SchemeRecord(expected.Schemes[1]));
  ASSERT_EQ(parsed.Areas.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(AreaRecord(parsed.Areas[i]), AreaRecord(expected.Areas[i]));
    ASSERT_EQ(parsed.Areas[i].Files.size(), expected.Areas[i].Files.size());
    for (size_t f = 0; f < parsed.Areas[i].Files.size(); ++f)
      EXPECT_EQ(DirEntryRecord(parsed.Areas[i].Files[f]), DirEntryRecord(expected.Areas[i].Files[f]));
  }
}

TEST_F(FixtureTest, TextDescriptionErrorsNameTheLine) {
  struct Case { const char* text; const char* error; };
  const Case cases[] = {
      {"level = 3\n", "line 1: key outside a section"},
      {"[host]\nsysop = A\n[user x]\n", "line 3: bad user record number"},
      {"[user 1]\nflags = 24\n", "line 2: flags are numbers 0-23"},
      {"[user 1]\nlevel = 256\n", "line 2: bad level"},
      {"[scheme 0]\n", "line 1: bad scheme number (1-255)"},
      {"[host]\nnothing here\n", "line 2: expected key = value"},
      {"[planet 1]\n", "line 1: unknown section planet"},
      {"[area 1]\nfile = \"open\n", "line 2: unclosed quote"},
  };
  for (const Case& c : cases) {
    HostDescription h;
    EXPECT_EQ(ParseDescription(c.text, h), c.error) << c.text;
  }
  HostDescription h;
  ASSERT_EQ(ParseDescription("[host]\nsysop = R\\x82my\npause = \"  ^1Hit it  \"\n", h), "");
  EXPECT_EQ(h.SysopName, "R\x82my");
  EXPECT_EQ(h.PausePrompt, "  ^1Hit it  ");
}

}  // namespace
}  // namespace korvel::fixture
