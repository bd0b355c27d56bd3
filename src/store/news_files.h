// Names and record access of the news files, and the configuration file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/dos_file.h"
#include "store/news_record.h"
#include "store/store_settings.h"

namespace korvel {

// Record access on an open index. Counts only whole records: a partial last
// record (size not a multiple of 200) is ignored. A record is read whole and
// fresh (store/whole_records.h); one the index does not hold whole is a
// runtime failure.
int32_t RecordCount(platform::DosFile& index);
void ReadRecord(platform::DosFile& index, int32_t n, NewsIndexRecord& record);
void WriteRecord(platform::DosFile& index, int32_t n, const NewsIndexRecord& record);
void AppendRecord(platform::DosFile& index, const NewsIndexRecord& record);

// Whether a host path leads to one of the news files (index, data,
// configuration, lock, packing or read-mark files), by its name in their directory or
// as the same file under another name: for output that must never land on
// them.
bool IsNewsFile(const StoreSettings& files, const std::string& hostPath);

// Makes names created or renamed in the news files' directory durable.
void SyncNewsDirectory(const StoreSettings& files);

// The configuration of a new installation: the transfer programs and the
// editor found on this system.
NewsConfig DefaultConfig();
// Makes the configuration file of a new installation, its whole record at
// once.
void WriteDefaultConfig(const StoreSettings& files);

// The one record of the configuration file, and what is wrong with the file
// (store/config_check.h; "" when it is sound). A file that cannot be opened
// or read is a runtime failure.
struct LoadedConfig {
  NewsConfig Record;  // the file's first 1024 bytes (zeros where it is shorter)
  std::string Fault;
  bool FieldsReadable = true;  // the fault, if any, is a value out of its range
};
LoadedConfig LoadConfig(const StoreSettings& files);
// The same from the open file, read from its start.
LoadedConfig ReadConfig(platform::DosFile& file);

}  // namespace korvel
