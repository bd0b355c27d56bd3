// A program directory of its own for in-process tests of the news store,
// named by the fixture's StoreSettings (files_), whose events are kept for
// the test to look at.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/os/clock.h"
#include "store/store_settings.h"
#include "support/scratch_dir.h"

namespace korvel::testing {

// The store's log events since the fixture was set up, one per line.
inline std::string& StoreEvents() {
  static std::string events;
  return events;
}
inline void KeepStoreEvent(std::string_view message) { StoreEvents().append(message).append("\n"); }

class StoreDir : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.ProgramDir = dir_ + "/";
    files_.ShareLoaded = true;
    files_.Log = &KeepStoreEvent;
    StoreEvents().clear();
    platform::DateTime now;
    now.year = 1993, now.month = 11, now.day = 12, now.hour = 10, now.minute = 30;
    platform::SetClock(now);
  }
  void TearDown() override {
    platform::ResetClock();
  }

  // Another data base name in the same directory.
  void UseDataBaseName(const std::string& name) { files_.DataBaseName = name; }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary | std::ios::ate);
    if (!in) return std::string();
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  void SetDay(int year, int month, int day) {
    platform::DateTime now;
    now.year = year, now.month = month, now.day = day, now.hour = 12;
    platform::SetClock(now);
  }

  ScratchDir scratch_{"store"};
  const std::string dir_ = scratch_.Path();
  StoreSettings files_;
};

}  // namespace korvel::testing
