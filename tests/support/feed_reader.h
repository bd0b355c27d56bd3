// A feed as feed readers read it: tests/support/feed_reader.py, run by
// Debian's Python with its feedparser, prints what feedparser and a strict
// XML parser make of the file (see the script for the fields).
#pragma once
#include <string>

#include "support/json_value.h"

namespace korvel::testing {

struct FeedView {
  bool Available = false;  // false: no /usr/bin/python3 with feedparser (Error says so)
  std::string Error;       // empty when the script read the file
  Json Data;
};

// `scratchDir` takes the script's output.
FeedView ReadFeed(const std::string& path, const std::string& scratchDir);

}  // namespace korvel::testing
