// The configuration record (KORVEL.CFG) from any 1024 bytes: its fields
// against the record's layout (record_fields.h), and the file as the
// program loads it at start-up giving the same 1024 bytes, refused exactly
// when a field is out of its range.
//
// Input: up to 1024 bytes of the record, then the values stored into it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "record_fields.h"
#include "scratch_dir.h"
#include "store/news_files.h"
#include "store/news_record.h"
#include "store/store_settings.h"

namespace {

using korvel::NewsConfig;
using record_fields::Check;

const record_fields::Layout<NewsConfig>& ConfigLayout() {
  using R = NewsConfig;
  constexpr size_t kMax = NewsConfig::kTextMax;
  static const record_fields::Layout<R> layout{
      {{0, kMax, &R::ProtocolPath, &R::SetProtocolPath},
       {66, kMax, &R::ZmodemCommand, &R::SetZmodemCommand},
       {132, kMax, &R::YmodemCommand, &R::SetYmodemCommand},
       {198, kMax, &R::XmodemCommand, &R::SetXmodemCommand},
       {264, kMax, &R::OtherProtocol1Command, &R::SetOtherProtocol1Command},
       {330, kMax, &R::OtherProtocol1Name, &R::SetOtherProtocol1Name},
       {396, kMax, &R::OtherProtocol2Command, &R::SetOtherProtocol2Command},
       {462, kMax, &R::OtherProtocol2Name, &R::SetOtherProtocol2Name},
       {528, kMax, &R::FseCommand, &R::SetFseCommand}},
      {{595, &R::ClearScreenFlag, &R::SetClearScreenFlag},
       {596, &R::UseCrPrompt, &R::SetUseCrPrompt},
       {597, &R::DefaultRealName, &R::SetDefaultRealName},
       {599, &R::NewUserRead, &R::SetNewUserRead},
       {600, &R::UpdateDownloadCount, &R::SetUpdateDownloadCount}},
      {{594, &R::FseDropFile, &R::SetFseDropFile}, {598, &R::MemorySwapping, &R::SetMemorySwapping}},
      {},
      {{601, 423}},
  };
  return layout;
}

// The news files of a directory of the fuzzer's own.
const korvel::StoreSettings& Files() {
  static const korvel::StoreSettings files = [] {
    korvel::StoreSettings settings;
    settings.ProgramDir = scratch_dir::Path() + "/";
    return settings;
  }();
  return files;
}

// Whether a record is one the program may use: each text within its
// field, the yes/no fields 0 or 1, the drop file and the swapping 0 to 2.
bool Sound(const NewsConfig& record) {
  for (size_t at = 0; at <= 528; at += 66)
    if (record.bytes[at] > NewsConfig::kTextMax) return false;
  for (size_t at : {595, 596, 597, 599, 600})
    if (record.bytes[at] > 1) return false;
  return record.bytes[594] <= 2 && record.bytes[598] <= 2;
}

void CheckLoading(const NewsConfig& record) {
  const std::string path = Files().ConfigFileName();
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr && std::fwrite(record.bytes.data(), 1, NewsConfig::kSize, file) == NewsConfig::kSize);
  std::fclose(file);
  const korvel::LoadedConfig loaded = korvel::LoadConfig(Files());
  Check(loaded.Record.bytes == record.bytes);
  Check(loaded.Fault.empty() == Sound(record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool covered = (ConfigLayout().CheckCovers(), true);
  (void)covered;
  FuzzedDataProvider in(data, size);
  const NewsConfig record = record_fields::RecordOf<NewsConfig>(in);
  ConfigLayout().CheckReading(record);
  ConfigLayout().CheckRebuilt(record);
  CheckLoading(record);
  ConfigLayout().CheckStoring(record, in);
  return 0;
}
