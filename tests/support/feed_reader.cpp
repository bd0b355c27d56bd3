/*
 * Runs the feed script under the system Python in two steps: a trial import decides whether
 * feedparser is there, then the script's standard output is parsed as JSON into the view.
 * Available false means the tools are missing; true with an Error means that the script failed or
 * its output did not parse.
 */
#include "support/feed_reader.h"

#include <unistd.h>

#include "support/door_process.h"
#include "support/readme_recipes.h"

namespace korvel::testing {

namespace {

// Debian's python3-* packages import only under this one.
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

FeedView ReadFeed(const std::string& path, const std::string& scratchDir) {
  FeedView view;
  if (::access(kPython, X_OK) != 0 ||
      RunInDirectory("/", scratchDir, kPython, {"-c", "import feedparser"}, "").ExitCode != 0) {
    view.Error = "no feedparser for /usr/bin/python3 (scripts/install-deps.sh installs python3-feedparser)";
    return view;
  }
  view.Available = true;
  const RunResult run =
      RunInDirectory("/", scratchDir, kPython, {SourceRoot() + "/tests/support/feed_reader.py", path}, "");
  if (run.ExitCode != 0) {
    view.Error = "feed_reader.py ended with " + std::to_string(run.ExitCode) + ": " + run.Err;
    return view;
  }
  std::optional<Json> data = ParseJson(run.Out);
  if (!data) {
    view.Error = "feed_reader.py printed no JSON: " + run.Out.substr(0, 500);
    return view;
  }
  view.Data = std::move(*data);
  return view;
}

}  // namespace korvel::testing
