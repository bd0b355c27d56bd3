// The configuration record (KORVEL.CFG) from any 1024 bytes: its fields
// against the record's layout (record_fields.h), and the file as the
// program loads it at start-up giving the same 1024 bytes.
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

void CheckLoading(const NewsConfig& record) {
  FILE* file = std::fopen(Files().ConfigFileName().c_str(), "wb");
  Check(file != nullptr && std::fwrite(record.bytes.data(), 1, NewsConfig::kSize, file) == NewsConfig::kSize);
  std::fclose(file);
  Check(korvel::LoadConfig(Files()).bytes == record.bytes);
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
