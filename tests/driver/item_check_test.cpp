/*
 * Writes an index of two records, one sealed and one altered after sealing, and checks that
 * ReadVerifiedItemConsole returns the first byte for byte and ends the process with exit code 254
 * on the second.
 */
#include "driver/item_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "store/news_record.h"
#include "store/news_snapshot.h"
#include "store/seal.h"
#include "store/store_settings.h"
#include "support/scratch_dir.h"

namespace korvel {
namespace {

TEST(ItemCheck, ASoundRecordIsReadAndADamagedOneEndsTheRunWith254) {
  testing::ScratchDir scratch{"itemcheck"};
  NewsIndexRecord sound, damaged;
  sound.SetTitle("sealed");
  ApplySeal(sound);
  damaged = sound;
  // The copy already carries the seal, so flipping one bit now leaves a seal that no longer
  // matches.
  damaged.bytes[100] ^= 1;
  {
    // The enclosing block closes this stream, so both records are written out before the store
    // opens.
    std::ofstream index(scratch.Path() + "/KORVEL.IDX", std::ios::binary);
    for (const NewsIndexRecord* r : {&sound, &damaged})
      index.write(reinterpret_cast<const char*>(r->bytes.data()), NewsIndexRecord::kSize);
    std::ofstream(scratch.Path() + "/KORVEL.DAT").flush();
  }
  StoreSettings files;
  files.ProgramDir = scratch.Path() + "/";
  NewsSnapshot store(files);
  store.Open();
  NewsIndexRecord item;
  ReadVerifiedItemConsole(store, 0, item);
  EXPECT_EQ(item.bytes, sound.bytes);
  // Out of a batch, right after record 0, and alone in a store opened anew.
  EXPECT_EXIT(ReadVerifiedItemConsole(store, 1, item), ::testing::ExitedWithCode(254), "");
  NewsSnapshot fresh(files);
  fresh.Open();
  // The exit happens in a child process, so both stores here are still open to be closed.
  EXPECT_EXIT(ReadVerifiedItemConsole(fresh, 1, item), ::testing::ExitedWithCode(254), "");
  fresh.Close();
  store.Close();
}

}  // namespace
}  // namespace korvel
