// The news items of a scratch BBS as the tests put them there and read them
// back: posted with the real `korvel POST`, read straight from the files.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/news_record.h"
#include "support/door_process.h"

namespace korvel::testing {

// Posts the text as an item titled `title` (options as typed after it) at
// the given clock; the test fails when POST does.
inline void PostItem(TempBbs& bbs, const std::string& title, const std::string& text,
                     std::vector<std::string> options = {}, const std::string& when = kToday) {
  options.insert(options.begin(), "/T\"" + title + "\"");
  RunResult r = bbs.Post(text, options, when);
  ASSERT_EQ(r.ExitCode, 0) << "POST " << title << ": " << r.Out << r.Err;
}

// The records of the index, in order.
inline std::vector<NewsIndexRecord> IndexRecords(const TempBbs& bbs) {
  const std::string idx = bbs.ReadProgramFile("KORVEL.IDX");
  std::vector<NewsIndexRecord> records(idx.size() / NewsIndexRecord::kSize);
  for (size_t i = 0; i < records.size(); ++i)
    std::copy_n(idx.begin() + static_cast<std::ptrdiff_t>(i * NewsIndexRecord::kSize), NewsIndexRecord::kSize,
                records[i].bytes.begin());
  return records;
}

// The text a record points at in the data file.
inline std::string ItemText(const TempBbs& bbs, const NewsIndexRecord& r) {
  return bbs.ReadProgramFile("KORVEL.DAT").substr(static_cast<size_t>(r.TextOffset()),
                                                  static_cast<size_t>(r.TextLength()));
}

}  // namespace korvel::testing
