// Builds a host BBS and a large news store for the PACK benchmark.
//
//   make_store_tool ROOT COUNT MEGABYTES
//
// Writes the host below ROOT (fixture builder) and ROOT/prog/KORVEL.IDX and
// KORVEL.DAT with COUNT items and about MEGABYTES of text: a quarter of the
// items marked deleted, a quarter expired, the rest kept. COUNT 0 gives an
// empty store.
// Prints the environment a korvel run needs, as shell export lines.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/host_fixture.h"
#include "store/news_record.h"
#include "store/seal.h"

int main(int argc, char** argv) {
  using namespace korvel;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ROOT COUNT MEGABYTES\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const long count = std::atol(argv[2]);
  const long megabytes = std::atol(argv[3]);
  if (count < 0 || megabytes < 0) return 2;

  fixture::HostDescription host;
  std::string err = fixture::WriteHost(host, root);
  if (!err.empty()) {
    std::fprintf(stderr, "host: %s\n", err.c_str());
    return 1;
  }
  const std::string prog = root + "/prog/";
  std::filesystem::create_directories(prog);

  const long perItem = count == 0 ? 0 : static_cast<long>((megabytes << 20) / count);
  std::string text;
  for (int n = 0; static_cast<long>(text.size()) < perItem; ++n)
    text += "News line " + std::to_string(n) + " of the benchmark store, with some words to fill it.\r\n";
  text.resize(static_cast<size_t>(perItem));

  FILE* dat = std::fopen((prog + "KORVEL.DAT").c_str(), "wb");
  FILE* idx = std::fopen((prog + "KORVEL.IDX").c_str(), "wb");
  if (dat == nullptr || idx == nullptr) return 1;
  std::setvbuf(dat, nullptr, _IOFBF, 1 << 20);
  std::setvbuf(idx, nullptr, _IOFBF, 1 << 20);
  long offset = 0;
  for (long i = 0; i < count; ++i) {
    NewsIndexRecord rec;
    rec.SetPostDate((i % 4 == 1) ? "01/02/93" : "11/06/93");
    rec.SetPostTime("12:00");
    rec.SetTitle("Benchmark item " + std::to_string(i));
    rec.SetAuthor("Bench");
    rec.SetReadAcs("s0");
    rec.SetReadOnce(true);
    rec.SetDeletionDays((i % 4 == 1) ? 30 : 0);
    rec.SetTextOffset(static_cast<int32_t>(offset));
    rec.SetTextLength(static_cast<int32_t>(text.size()));
    ApplySeal(rec);
    rec.SetDeleted(i % 4 == 3);
    std::fwrite(text.data(), 1, text.size(), dat);
    offset += static_cast<long>(text.size());
    std::fwrite(rec.bytes.data(), 1, rec.bytes.size(), idx);
  }
  if (std::fclose(dat) != 0 || std::fclose(idx) != 0) return 1;

  for (auto& [name, value] : fixture::HostEnvironment(host, root))
    std::printf("export %s='%s'\n", name.c_str(), value.c_str());
  return 0;
}
