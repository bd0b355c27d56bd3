// Display-file readers on arbitrary file contents: a header file copied into
// an export with its @-codes replaced, a text file copied by DISPLAY, and the
// caller-side reader of the three file kinds (local session, no output).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "comm/colour.h"
#include "comm/session.h"
#include "present/export_writer.h"
#include "present/item_display.h"
#include "present/item_header.h"
#include "present/presentation.h"
#include "store/news_record.h"

namespace {

std::string Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/korvel-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvel;
  if (size < 1) return 0;
  static const HostValues host;
  static Presentation view = [] {
    Presentation v(host, Sess().Caller);
    v.Settings.TextDir = Dir();
    v.CustomHeaders = true;
    OpenSession(1, 0, 0, "Fuzz Caller", "Fuzz", 3600, 1, 0);
    Sess().LocalOutputOn = false;
    return v;
  }();
  static const NewsIndexRecord item = [] {
    NewsIndexRecord r;
    r.SetPostDate("11/06/93");
    r.SetPostTime("10:00");
    r.SetTitle("Fuzz");
    r.SetAuthor("Fuzzer");
    return r;
  }();
  const uint8_t kind = data[0] % 3;
  std::string name = Dir() + "KORVEL-H" + (kind == 0 ? ".ASC" : kind == 1 ? ".ANS" : ".AVT");
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  ExportWriter out;
  out.SetEmulation(kind);
  if (out.Create(Dir() + "OUT") != 0) return 0;
  HeaderExport(out).Write(view, item);
  CopyToExport(out, name);
  out.Close();
  Sess().Online = true;
  ShowFileAs(name, kind);
  return 0;
}
