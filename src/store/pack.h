// PACK: the index and data files rewritten without deleted and expired items
// and without dead bytes.
#pragma once
#include <cstdint>

#include "store/news_record.h"
#include "store/store_settings.h"

namespace korvel {

void PackNews(const StoreSettings& files);  // PACK

// PACK's drop rule: marked deleted, or the deletion period has run out by
// the given Julian day.
bool PackDrops(const NewsIndexRecord& record, int32_t todayJulian);

// PACK's progress figure: done * 100 / total, a half rounded up.
int PackPercent(int64_t done, int64_t total);

}  // namespace korvel
