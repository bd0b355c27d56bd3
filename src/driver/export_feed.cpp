#include "driver/export_feed.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <tuple>
#include <vector>

#include "driver/activity_log.h"
#include "driver/availability.h"
#include "driver/item_check.h"
#include "driver/program_state.h"
#include "platform/bytes/cp437.h"
#include "platform/bytes/utf8_text.h"
#include "platform/os/clock.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"
#include "present/atom_feed.h"
#include "present/feed_dates.h"
#include "present/feed_ids.h"
#include "present/export_writer.h"
#include "present/item_display.h"
#include "present/item_header.h"
#include "present/presentation.h"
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
    if (put <= 0)
      platform::RunErrorAt(platform::rte::kDiskWrite,
                           platform::FailureText("write", file.HostName(), put < 0 ? errno : ENOSPC));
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

// The feed's file, created; an export whose file cannot be created ends
// here.
void CreateFeedFile(const std::string& name, platform::DosFile& file) {
  if (file.TryCreate(name, platform::mode::kDefault) != 0) EndForUnusableExport(file.FailureText());
}

// What the feed is made of: every record checked, the readable ones kept,
// in feed order. Before anything is written, so that the entries can go
// newest first and a damaged record ends the run before the file holds a
// feed cut short.
struct Found {
  std::vector<NewsIndexRecord> records;
  std::vector<Readable> items;  // newest first, of one moment the last posted first
};

Found ReadableItems(NewsSnapshot& store, AvailabilityPass& pass) {
  NewsIndexRecord current;
  Found found;
  Moments moments;
  const int32_t count = store.RecordCount();
  found.records.reserve(static_cast<size_t>(count));
  found.items.reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    ReadVerifiedItemConsole(store, n, current);
    if (current.Deleted() || !pass.IsAvailable(current)) continue;
    Readable item;
    item.published = moments.Of(current, item.moment, item.posted);
    item.index = n;
    item.slot = static_cast<uint32_t>(found.records.size());
    item.authorTitle = AuthorTitleCrc(current.Author(), current.Title());
    found.items.push_back(std::move(item));
    found.records.push_back(current);
  }
  std::sort(found.items.begin(), found.items.end(), [](const Readable& a, const Readable& b) {
    return a.moment != b.moment ? a.moment > b.moment : a.index > b.index;
  });
  return found;
}

FeedHead HeadOf(const FeedRequest& request, const Found& found) {
  FeedHead head;
  // The title is the name as the door keeps text, as on the web page (a
  // UTF-8 name made CP437); the ids are named under the name as it is set,
  // so that they stay what they were.
  const std::string name = platform::ToPcText(request.BbsName).bytes;
  head.Title = name.empty() ? "News" : CleanSetting(platform::Cp437ToUtf8(name));
  head.Id = FeedId(TagAuthority(request.BbsName), request.StoreName);
  head.WebUrl = CleanSetting(request.WebUrl);
  head.Generator = request.Generator;
  head.Version = request.Version;
  if (!found.items.empty()) {
    head.Updated = found.items.front().published;
  } else {
    // No item to be as new as: the moment of the export.
    const platform::DateTime now = platform::Now();
    head.Updated = Rfc3339(PostedAt{now.year, now.month, now.day, now.hour, now.minute, now.second});
  }
  return head;
}

// Shows a record on the page as the export shows an item, from its header
// to its last line; returns its text's CRC-32.
uint32_t ShowOnPage(ExportWriter& page, HeaderExport& headers, Presentation& view, ItemTextReader& reader,
                    const NewsIndexRecord& current) {
  // Each entry is read on its own, in any order: it is shown as the first
  // item of an export is, with nothing of the one before it (a JUSTIFY
  // still in force, its colours, the prompt texts its commands set).
  view.JustifyWidth = 0;
  view.TipShown = false;
  view.Prompts = PromptTexts{};
  page.ResetColours();
  headers.Write(view, current);
  page.LineEnds(1);
  page.PipeLine("|03", 0);
  uint32_t crc = kTextCrcStart;
  std::string_view line;
  reader.Open(current);
  while (reader.NextLine(line)) {
    crc = AddTextLine(crc, line);
    ExportItemLine(page, view, line, reader.LastLineHasPercent());
  }
  page.Write(kEndOfItem);
  return ~crc;
}

// The entries, each item shown on the page of the web export and its rows
// taken as they come final; the feed goes to the file a block at a time.
void WriteEntries(const Found& found, const std::string& feedId, NewsSnapshot& store, Presentation& view,
                  platform::ByteBuffer& feed, platform::DosFile& file) {
  ExportWriter page;
  page.SetHtml("");
  page.CreateInMemory();
  page.Write(kEndOfItem);
  page.TakenWritten();  // the page's own head
  HeaderExport headers(page);
  ItemTextReader reader(store);
  FeedEntry entry;
  for (const Readable& item : found.items) {
    const NewsIndexRecord& current = found.records[item.slot];
    ItemIdentity identity;
    identity.Posted = item.posted;
    identity.AuthorTitleCrc = item.authorTitle;
    identity.TextCrc = ShowOnPage(page, headers, view, reader, current);
    identity.Occurrence = item.occurrence;
    entry.Id = EntryId(feedId, identity);
    entry.Title = PlainFieldText(current.Title());
    entry.Author = PlainFieldText(current.Author());
    entry.Posted = item.published;
    entry.Rows = ItemRows(page.Written());
    AppendFeedEntry(feed, entry);
    page.TakenWritten();
    if (feed.size() >= kBlock) WriteBlock(file, feed);
  }
  reader.Close();
  page.Close();
}

}  // namespace

int ExportFeed(const FeedRequest& request, ProgramState& prog) {
  const std::string name = platform::HostPath(request.AddExtension ? request.FileName + ".XML" : request.FileName);
  ConsoleLine("Outputting to text file \"" + name + "\"... ", 1);
  platform::DosFile file;
  CreateFeedFile(name, file);
  LogEvent("Exported to text file \"" + name + "\".");

  // No caller: nothing that decides availability changes.
  AvailabilityPass pass(prog.Host, prog.AllDates);
  NewsSnapshot store(prog.Store);
  store.Open();
  Found found = ReadableItems(store, pass);
  {
    ItemTextReader reader(store);
    NumberAlikeItems(found.items, found.records, reader);
  }
  const FeedHead head = HeadOf(request, found);
  platform::ByteBuffer feed;
  AppendFeedHead(feed, head);
  if (found.items.empty()) {
    ConsoleLine("* There are no unread news bulletins available.", 1);
  } else {
    Presentation view = NewPresentation(prog);
    WriteEntries(found, head.Id, store, view, feed, file);
  }
  AppendFeedEnd(feed);
  WriteBlock(file, feed);
  file.Close();
  store.Close();
  if (found.items.empty()) return 1;

  const std::string exported = "Exported: " + LongToText(static_cast<int32_t>(found.items.size()));
  LogEvent(exported);
  ConsoleLine(exported, 1);
  return 0;
}

}  // namespace korvel
