/*
 * Seals the shared current record and checks that verification returns, then flips one bit and
 * expects the same call to exit with 254.
 */
#include "driver/item_check.h"

#include <gtest/gtest.h>

#include "store/news_files.h"
#include "store/seal.h"

namespace korvel {
namespace {

TEST(ItemCheck, DamagedRecordEndsTheRunWith254) {
  CurrentRecord().Clear();
  CurrentRecord().SetTitle("sealed");
  ApplySeal(CurrentRecord());
  VerifyItemConsole();  // a sound record passes
  CurrentRecord().bytes[100] ^= 1;
  EXPECT_EXIT(VerifyItemConsole(), ::testing::ExitedWithCode(254), "");
}

}  // namespace
}  // namespace korvel
