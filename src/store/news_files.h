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

// Makes the configuration file of a new installation, its whole record at
// once.
void WriteDefaultConfig(const StoreSettings& files);
NewsConfig LoadConfig(const StoreSettings& files);  // the one record of the configuration file

}  // namespace korvel
