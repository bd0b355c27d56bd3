#include "store/config_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "store/news_files.h"
#include "store/news_record.h"

namespace korvel {
namespace {

std::string Bytes(const NewsConfig& c) { return std::string(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()); }

// A record as SETUP leaves it: every field within its range.
NewsConfig Sound() {
  NewsConfig c;
  c.SetProtocolPath("/usr/bin/");
  c.SetZmodemCommand("sz -b %F");
  c.SetFseCommand(std::string(NewsConfig::kTextMax, 'x'));  // a full field is still in it
  c.SetFseDropFile(2);
  c.SetMemorySwapping(2);
  c.SetClearScreenFlag(true);
  return c;
}

TEST(ConfigCheck, ASoundRecordHasNoFault) {
  EXPECT_EQ(ConfigFault(Bytes(Sound()), NewsConfig::kSize), "");
  EXPECT_EQ(ConfigFault(Bytes(DefaultConfig()), NewsConfig::kSize), "");
}

// The first bad field, named as SETUP's menu names it.
TEST(ConfigCheck, NamesTheFirstFieldOutOfItsRange) {
  struct Case {
    size_t at;
    uint8_t value;
    std::string fault;
  };
  const Case cases[] = {
      {0, 66, "Protocol Path (A) is 66 characters long; its field holds 65"},
      {66, 200, "Zmodem Command (B) is 200 characters long; its field holds 65"},
      {330, 255, "Other Protocol (E) name is 255 characters long; its field holds 65"},
      {528, 66, "FSE Command (G) is 66 characters long; its field holds 65"},
      {594, 3, "FSE Dropfile (G) holds 3, not 0 (None), 1 (DOOR.SYS) or 2 (DORINFO1.DEF)"},
      {595, 7, "Clear Screen (H) holds 7, not 0 (No) or 1 (Yes)"},
      {598, 9, "Memory Swapping (K) holds 9, not 0 (None), 1 (Disk) or 2 (EMS)"},
      {600, 2, "Update DL Count (M) holds 2, not 0 (No) or 1 (Yes)"},
  };
  for (const Case& c : cases) {
    NewsConfig config = Sound();
    config.bytes[c.at] = c.value;
    EXPECT_EQ(ConfigFault(Bytes(config), NewsConfig::kSize), c.fault);
    // A text too long leaves no field to be read as such; a value out of
    // its range leaves the others readable.
    EXPECT_EQ(ConfigStructureFault(Bytes(config), NewsConfig::kSize), c.at < 594 ? c.fault : "") << c.fault;
  }
  // Two faults: the one that comes first in the file is named.
  NewsConfig config = Sound();
  config.bytes[598] = 9;
  config.bytes[132] = 99;
  EXPECT_EQ(ConfigFault(Bytes(config), NewsConfig::kSize), "Ymodem Command (C) is 99 characters long; its field holds 65");
}

TEST(ConfigCheck, AFileOfAnotherSizeIsNoConfiguration) {
  const std::string record = Bytes(Sound());
  EXPECT_EQ(ConfigFault(record.substr(0, 10), 10), "it holds 10 bytes; a configuration is 1024");
  EXPECT_EQ(ConfigStructureFault(record.substr(0, 10), 10), "it holds 10 bytes; a configuration is 1024");
  EXPECT_EQ(ConfigFault(record, 1025), "it holds 1025 bytes; a configuration is 1024");
  EXPECT_EQ(ConfigFault("", 0), "it holds 0 bytes; a configuration is 1024");
}

TEST(ConfigCheck, RandomBytesAreRefused) {
  std::mt19937 random(31);
  for (int n = 0; n < 100; ++n) {
    std::string bytes(NewsConfig::kSize, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    EXPECT_NE(ConfigFault(bytes, NewsConfig::kSize), "") << "sample " << n;
  }
}

}  // namespace
}  // namespace korvel
