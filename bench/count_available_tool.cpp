// CountAvailable over an index of 100,000 records with mixed access
// conditions, in-process; prints records per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "comm/session.h"
#include "driver/availability.h"
#include "fixture/host_fixture.h"
#include "host/host_files.h"
#include "store/news_record.h"
#include "store/news_snapshot.h"
#include "store/seal.h"
#include "store/store_settings.h"

using namespace korvel;

// Writes a scratch index to a temporary directory, opens it as a snapshot, describes the caller
// partly in a host user record and partly in the shared session, then times repeated counts over
// the open store. Building and opening stay outside the timed span.
int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 100000;
  char tmpl[] = "/tmp/korvel-count-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  const char* const conditions[] = {"s0",        "S20",         "S50!FA",     "(S100|FB)D10",
                                    "S10S20|S30", "(S10S20S30)|S40", "B24&T30", "!U5|N1",
                                    "EA",        "GB|ZZ",       "",           "s20 | d10 FA5"};
  {
    // The enclosing block destroys this stream, which flushes the last records to disk before the
    // store is opened.
    std::ofstream idx(dir + "/KORVEL.IDX", std::ios::binary);
    for (long n = 0; n < records; ++n) {
      NewsIndexRecord r;
      // The two dates lie on either side of the last call date set below, 11/01/93.
      r.SetPostDate(n % 3 ? "11/06/93" : "10/01/93");
      r.SetPostTime("10:00");
      // Twelve conditions repeat in step with the date and read-once cycles, so each keeps one
      // pairing: "s0" (n = 0, 12, 24) is always dated 10/01/93 and read-once. Deletion, every 17th
      // record, moves across the conditions.
      r.SetReadAcs(conditions[n % (sizeof conditions / sizeof *conditions)]);
      r.SetReadOnce(n % 2 == 0);
      r.SetDeleted(n % 17 == 0);
      ApplySeal(r);
      idx.write(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    }
  }
  std::ofstream(dir + "/KORVEL.DAT").flush();
  StoreSettings settings;
  settings.ProgramDir = dir + "/";
  NewsSnapshot store(settings);
  store.Open();
  fixture::UserDescription user;
  user.Level = 50;
  user.DValue = 10;
  user.LetterFlags = "AB";
  user.Flags = {15};
  HostValues host;
  host.User.bytes = fixture::UserRecord(user);
  Session& s = Sess();
  s.Caller.LastCallDate = "11/01/93";
  s.ComSpeed = 2400;
  s.Caller.SecondsLeft = 3600;

  uint16_t count = 0;
  const int rounds = 5;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) count = CountAvailable(host, store, false);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // With 100000 records, 5 rounds in 0.05 s print as 10000000 records/s.
  std::printf("CountAvailable: %ld records x %d in %.3f s = %.0f records/s (count %u)\n", records,
              rounds, seconds, records * rounds / seconds, count);
  std::filesystem::remove_all(dir);
  return 0;
}
