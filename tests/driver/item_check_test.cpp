#include "driver/item_check.h"

#include <gtest/gtest.h>

#include "store/news_record.h"
#include "store/seal.h"

namespace korvel {
namespace {

TEST(ItemCheck, DamagedRecordEndsTheRunWith254) {
  NewsIndexRecord item;
  item.SetTitle("sealed");
  ApplySeal(item);
  VerifyItemConsole(item, 0, "/news/KORVEL.IDX");  // a sound record passes
  item.bytes[100] ^= 1;
  EXPECT_EXIT(VerifyItemConsole(item, 0, "/news/KORVEL.IDX"), ::testing::ExitedWithCode(254), "");
}

}  // namespace
}  // namespace korvel
