// The configuration record of a scratch BBS, changed as SETUP would leave
// it, and the programs of the system the door is set up to run.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/line/child_program.h"
#include "platform/os/dos_path.h"
#include "store/news_record.h"
#include "support/door_process.h"

namespace korvel::testing {

// Reads KORVEL.CFG (made by start-up when missing), lets `change` edit the
// record and writes it back.
inline void ChangeConfig(TempBbs& bbs, const std::function<void(NewsConfig&)>& change) {
  if (bbs.ReadProgramFile("KORVEL.CFG").size() != NewsConfig::kSize) bbs.PrimeStore();
  const std::string bytes = bbs.ReadProgramFile("KORVEL.CFG");
  ASSERT_EQ(bytes.size(), NewsConfig::kSize);
  NewsConfig config;
  std::copy(bytes.begin(), bytes.end(), config.bytes.begin());
  change(config);
  bbs.WriteProgramFile("KORVEL.CFG",
                       std::string(reinterpret_cast<const char*>(config.bytes.data()), NewsConfig::kSize));
}

// The directory of a program on the PATH, with its separator; empty when
// it is not there.
inline std::string ProgramDirectory(const char* name) {
  std::string path;
  if (platform::FindProgram(name, path) != 0) return {};
  return platform::DirectoryPart(path);
}

}  // namespace korvel::testing
