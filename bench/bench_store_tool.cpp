// Builds a scratch BBS for the benchmarks: the fixture host below ROOT and a
// news store of N items in ROOT/DOOR, written directly (posting thousands of
// items one process at a time would measure POST, not the reader). Prints
// the environment a korvel run needs as shell assignments. The items are
// posted at one moment, or MINUTES_APART from 10/01/93 00:00 on.
//
//   bench_store_tool ROOT ITEMS BYTES_PER_ITEM [MINUTES_APART]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture/host_fixture.h"
#include "store/news_record.h"
#include "store/seal.h"

using namespace korvel;

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s ROOT ITEMS BYTES_PER_ITEM [MINUTES_APART]\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  long items = std::atol(argv[2]), bytes = std::atol(argv[3]);
  const long apart = argc == 5 ? std::atol(argv[4]) : 0;
  if (apart < 0 || (items - 1) * apart >= 3L * 28 * 1440) {
    std::fprintf(stderr, "%ld items %ld minutes apart do not fit into October to December\n", items, apart);
    return 2;
  }

  fixture::HostDescription host;
  fixture::SchemeDescription scheme;
  scheme.Description = "Standard";
  host.Schemes.push_back(scheme);
  fixture::UserDescription user;
  user.Handle = "Zed";
  user.RealName = "Zed Caller";
  user.Flags = {15};  // ANSI
  user.Level = 50;
  user.LastOnDate = "11/01/93";
  user.MinutesLeft = 600;
  user.CallCount = 3;
  host.Users.push_back(user);
  if (std::string failed = fixture::WriteHost(host, root); !failed.empty()) {
    std::fprintf(stderr, "host: %s\n", failed.c_str());
    return 1;
  }

  // One item text: lines of 78 characters with a few colour codes.
  std::string text;
  const std::string line = "|11News|03 of the day: the quick brown fox jumps over the lazy dog, again.  Twice";
  while (static_cast<long>(text.size()) < bytes) text += line + "\r\n";
  text.resize(bytes);

  std::string door = root + "/DOOR/";
  std::filesystem::create_directories(door);
  std::ofstream idx(door + "KORVEL.IDX", std::ios::binary | std::ios::trunc);
  std::ofstream dat(door + "KORVEL.DAT", std::ios::binary | std::ios::trunc);
  for (long n = 0; n < items; ++n) {
    NewsIndexRecord r;
    if (apart == 0) {
      r.SetPostDate("11/06/93");
      r.SetPostTime("10:00");
    } else {
      // Days 1-28 of October to December 1993: real dates in the order
      // of their posting.
      const long minutes = n * apart, day = minutes / 1440;
      char date[16], time[8];
      std::snprintf(date, sizeof date, "%02ld/%02ld/93", 10 + day / 28, 1 + day % 28);
      std::snprintf(time, sizeof time, "%02ld:%02ld", minutes / 60 % 24, minutes % 60);
      r.SetPostDate(date);
      r.SetPostTime(time);
    }
    r.SetTitle("Bench item " + std::to_string(n));
    r.SetAuthor("Bench");
    r.SetReadAcs("s0");
    r.SetReadOnce(true);
    r.SetAbortable(false);
    r.SetTextOffset(static_cast<int32_t>(n * bytes));
    r.SetTextLength(static_cast<int32_t>(bytes));
    ApplySeal(r);
    idx.write(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    dat << text;
  }
  for (const auto& [name, value] : fixture::HostEnvironment(host, root))
    std::printf("export %s='%s'\n", name.c_str(), value.c_str());
  return 0;
}
