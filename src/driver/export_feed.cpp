#include "driver/export_feed.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string_view>
#include <tuple>
#include <vector>

#include "driver/activity_log.h"
#include "driver/availability.h"
#include "driver/item_check.h"
#include "driver/program_state.h"
#include "platform/os/clock.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "present/atom_feed.h"
#include "present/export_writer.h"
#include "present/item_display.h"
#include "present/item_header.h"
#include "store/item_text_reader.h"
#include "store/news_snapshot.h"
#include "util/text.h"

namespace korvel {

namespace {

// The feed goes to the file in blocks of about this size.
constexpr size_t kBlock = 1024 * 1024;

// Ends an item on the page: a clear moves its rows off the screen, which
// makes them final, and the next item starts on a fresh screen below, in
// the colours a page starts in.
constexpr std::string_view kEndOfItem = "\x1B[2J\x1B[0m\n";

// An item the user may read, as the first pass finds it.
struct Readable {
  int64_t moment = 0;     // its posting moment, seconds since 1970
  std::string published;  // the same in RFC 3339
  PostedAt posted;        // and as its texts say it
  int32_t index = 0;   // its record number: the order of posting
  uint32_t slot = 0;   // where its record is kept
  uint32_t authorTitle = 0;
  int occurrence = 1;
};

// The posting moment of a record and its RFC 3339 text, worked out once
// for a run of items of the same date and time.
class Moments {
 public:
  const std::string& Of(const NewsIndexRecord& r, int64_t& epoch, PostedAt& posted) {
    std::string date = r.PostDate(), time = r.PostTime();
    if (!known_ || date != date_ || time != time_) {
      known_ = true;
      date_ = std::move(date);
      time_ = std::move(time);
      posted_ = PostedAtOf(date_, time_);
      text_ = Rfc3339(posted_, &epoch_);
    }
    epoch = epoch_;
    posted = posted_;
    return text_;
  }

 private:
  bool known_ = false;
  std::string date_, time_, text_;
  PostedAt posted_;
  int64_t epoch_ = 0;
};

uint32_t TextCrc(ItemTextReader& reader, const NewsIndexRecord& record) {
  uint32_t crc = kTextCrcStart;
  std::string_view line;
  reader.Open(record);
  while (reader.NextLine(line)) crc = AddTextLine(crc, line);
  return ~crc;
}

bool SamePosting(const PostedAt& a, const PostedAt& b) {
  return std::tie(a.Year, a.Month, a.Day, a.Hour, a.Minute) == std::tie(b.Year, b.Month, b.Day, b.Hour, b.Minute);
}

// Items alike in their date, minute, author, title and text would have one
// id: the first posted keeps it, the others are numbered in their order.
// Only items of one moment and alike in author and title need their texts
// read for it. `items` are in feed order: newest first, and of one moment
// the last posted first.
void NumberAlikeItems(std::vector<Readable>& items, const std::vector<NewsIndexRecord>& records,
                      ItemTextReader& reader) {
  std::vector<uint64_t> keys;  // author and title, then the place in posting order
  std::vector<std::pair<const Readable*, uint32_t>> seen;  // and their texts
  for (size_t from = 0; from < items.size();) {
    size_t to = from + 1;
    while (to < items.size() && items[to].moment == items[from].moment) ++to;
    if (to - from > 1) {
      keys.clear();
      for (size_t k = from; k < to; ++k) keys.push_back(uint64_t{items[k].authorTitle} << 32 | (to - 1 - k));
      std::sort(keys.begin(), keys.end());
      for (size_t a = 0; a < keys.size();) {
        size_t b = a + 1;
        while (b < keys.size() && keys[b] >> 32 == keys[a] >> 32) ++b;
        seen.clear();
        for (size_t m = a; b - a > 1 && m < b; ++m) {
          Readable& item = items[to - 1 - static_cast<uint32_t>(keys[m])];
          const uint32_t text = TextCrc(reader, records[item.slot]);
          for (const auto& [earlier, earlierText] : seen)
            if (earlierText == text && SamePosting(earlier->posted, item.posted)) ++item.occurrence;
          seen.emplace_back(&item, text);
        }
        a = b;
      }
    }
    from = to;
  }
}

void WriteBlock(platform::DosFile& file, platform::ByteBuffer& text) {
  // Straight from the buffer to the file, in order from its start.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(file.Fd(), text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) platform::RunErrorAt(platform::rte::kDiskWrite);
    done += static_cast<size_t>(put);
  }
  text.clear();
}

// The item's rows as the page made them: the first row is the header's
// title bar, which is never empty; the empty row before it is the page's.
std::string_view ItemRows(std::string_view html) {
  while (!html.empty() && html.front() == '\n') html.remove_prefix(1);
  return html;
}

}  // namespace

int ExportFeed(const FeedRequest& request, NewsIndexRecord& current) {
  const std::string name = platform::HostPath(request.AddExtension ? request.FileName + ".XML" : request.FileName);
  ConsoleLine("Outputting to text file \"" + name + "\"... ", 1);
  platform::DosFile file;
  if (file.TryCreate(name, platform::mode::kDefault) != 0) {
    const std::string reason = "Cannot create " + name + ": " + std::strerror(file.SystemError());
    LogEvent("Unable to open export file.");
    LogEvent(reason);
    ConsoleLine("Unable to open export file.", 1);
    ConsoleLine(reason, 1);
    return kExitExportFileUnusable;
  }
  LogEvent("Exported to text file \"" + name + "\".");

  // Every record is checked and the readable ones kept before anything is
  // written: the entries go newest first, and a damaged record ends the
  // run before the file holds a feed cut short.
  AvailabilityPass pass;  // no caller: nothing that decides availability changes
  NewsSnapshot store;
  store.Open();
  std::vector<NewsIndexRecord> records;
  std::vector<Readable> items;
  Moments moments;
  const int32_t count = store.RecordCount();
  records.reserve(static_cast<size_t>(count));
  items.reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    store.ReadRecord(n, current);
    VerifyItemConsole();
    if (current.Deleted() || !IsAvailable()) continue;
    Readable item;
    item.published = moments.Of(current, item.moment, item.posted);
    item.index = n;
    item.slot = static_cast<uint32_t>(records.size());
    item.authorTitle = AuthorTitleCrc(current.Author(), current.Title());
    items.push_back(item);
    records.push_back(current);
  }
  std::sort(items.begin(), items.end(), [](const Readable& a, const Readable& b) {
    return a.moment != b.moment ? a.moment > b.moment : a.index > b.index;
  });
  ItemTextReader reader(store);
  NumberAlikeItems(items, records, reader);

  const std::string title = request.BbsName.empty() ? "News" : CleanSetting(request.BbsName);
  FeedHead head;
  head.Title = title;
  head.Id = FeedId(TagAuthority(title), request.StoreName);
  head.WebUrl = CleanSetting(request.WebUrl);
  head.Generator = request.Generator;
  head.Version = request.Version;
  if (items.empty()) {
    const platform::DateTime now = platform::Now();
    head.Updated = Rfc3339(PostedAt{now.year, now.month, now.day, now.hour, now.minute, now.second});
  } else {
    head.Updated = items.front().published;
  }
  platform::ByteBuffer feed;
  AppendFeedHead(feed, head);

  if (items.empty()) {
    ConsoleLine("* There are no unread news bulletins available.", 1);
    AppendFeedEnd(feed);
    WriteBlock(file, feed);
    file.Close();
    store.Close();
    return 1;
  }

  // Each item is shown on the page of the web export, its rows taken as
  // they come final.
  ExportWriter& page = Export();
  page.SetHtml("");
  page.CreateInMemory();
  page.Write(kEndOfItem);
  page.TakenWritten();  // the page's own head
  std::string_view line;
  FeedEntry entry;
  for (const Readable& item : items) {
    // Each entry is read on its own, in any order: it is shown as the first
    // item of an export is, with nothing of the one before it (a JUSTIFY
    // still in force, its colours).
    ResetDisplayState();
    page.ResetColours();
    current = records[item.slot];
    ExportItemHeader();
    page.LineEnds(1);
    ExportPipeLine("|03", 0);
    uint32_t crc = kTextCrcStart;
    reader.Open(current);
    while (reader.NextLine(line)) {
      crc = AddTextLine(crc, line);
      ExportItemLine(line, reader.LastLineHasPercent());
    }
    page.Write(kEndOfItem);

    ItemIdentity identity;
    identity.Posted = item.posted;
    identity.AuthorTitleCrc = item.authorTitle;
    identity.TextCrc = ~crc;
    identity.Occurrence = item.occurrence;
    entry.Id = EntryId(head.Id, identity);
    entry.Title = PlainFieldText(current.Title());
    entry.Author = PlainFieldText(current.Author());
    entry.Posted = item.published;
    entry.Rows = ItemRows(page.Written());
    AppendFeedEntry(feed, entry);
    page.TakenWritten();
    if (feed.size() >= kBlock) WriteBlock(file, feed);
  }
  reader.Close();
  store.Close();
  page.Close();
  AppendFeedEnd(feed);
  WriteBlock(file, feed);
  file.Close();

  const std::string exported = "Exported: " + LongToText(static_cast<int32_t>(items.size()));
  LogEvent(exported);
  ConsoleLine(exported, 1);
  return 0;
}

}  // namespace korvel
