// Any condition text ends with a result; the first bytes set up the caller.
#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/session.h"
#include "fixture/host_fixture.h"
#include "host/acs.h"
#include "host/host_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvel;
  if (size < 6) return 0;
  fixture::UserDescription user;
  user.Level = data[0];
  user.DValue = data[1];
  user.CallCount = data[2] & 3;  // 0 included: the ratio without calls
  user.ZCount = data[3];
  user.LetterFlags = "ACEG";
  user.Flags = {data[4] & 1 ? 12 : 0, data[4] & 2 ? 15 : 0};
  static HostValues values = [] {
    fixture::HostDescription host;
    host.Ratios = {{0, -1}, {10, 2}, {255, 0}};
    HostValues v;
    v.Config.bytes = fixture::ConfigRecord(host);
    return v;
  }();
  values.User.bytes = fixture::UserRecord(user);
  Sess().ComSpeed = data[5] * 100;
  Sess().Caller.SecondsLeft = data[5] * 60;
  std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
  bool first = AcsAllows(values, static_cast<int16_t>(data[2]), text);
  // Stateless: the same text gives the same answer.
  if (AcsAllows(values, static_cast<int16_t>(data[2]), text) != first) __builtin_trap();
  return 0;
}
