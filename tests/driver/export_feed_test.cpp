// EXPORT /R, the news as an Atom feed, run as the real program: the feed as
// Debian's feedparser and a strict XML parser read it, its entries read back
// as the web page's rows, ids across posts and packs, and the feed opened
// by a real headless Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "store/news_record.h"
#include "support/door_process.h"
#include "support/feed_reader.h"
#include "support/headless_chromium.h"
#include "support/html_reader.h"

namespace korvel {
namespace {

using testing::HtmlText;
using testing::Json;
using testing::RunResult;
using testing::ExportLines;

constexpr int kAnsi = testing::kAnsiUser, kTty = testing::kTtyUser;

// RFC 3339 with a numeric offset, as the feed writes its dates.
const std::regex kDate(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
// A tag URI (RFC 4151) of a DNS-label authority and a year.
const std::regex kTagUri(R"(tag:[a-z0-9]([a-z0-9-]*[a-z0-9])?,\d{4}:[A-Za-z0-9._~%!$&'()*+,;=:@/?-]+)");

const Json& Entries(const Json& feed) {
  static const Json none;
  const Json* entries = feed.Get("entries");
  return entries != nullptr ? *entries : none;
}

// Ids by title; a title that comes more than once has all its ids, in the
// feed's order.
std::map<std::string, std::vector<std::string>> IdsByTitle(const Json& feed) {
  std::map<std::string, std::vector<std::string>> ids;
  for (const Json& e : Entries(feed).items) ids[e.TextAt({"title"})].push_back(e.TextAt({"id"}));
  return ids;
}

class FeedExport : public testing::ExportFixture {
 protected:
  void SetUp() override {
    bbs_.SetEnv("TZ", "Europe/Berlin");
    ExportFixture::SetUp();
  }
  RunResult Post(const std::string& text, std::vector<std::string> options,
                 const std::string& now = testing::kToday) {
    RunResult r = bbs_.Post(text, options, now);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    return r;
  }
  // The feed as the reader script reads it; skips the test without one.
  Json Read(const std::string& name) {
    testing::FeedView view = testing::ReadFeed(bbs_.ProgramDir() + name, bbs_.Root());
    if (!view.Available) {
      skipped_ = view.Error;
      return {};
    }
    EXPECT_EQ(view.Error, "");
    EXPECT_FALSE(view.Data.At({"bozo"}) == nullptr || view.Data.At({"bozo"})->boolean)
        << view.Data.TextAt({"bozo_exception"});
    EXPECT_EQ(view.Data.TextAt({"strict", "error"}), "");
    return view.Data;
  }
  std::string skipped_;
};

#define READ_FEED(var, name)   \
  const Json var = Read(name); \
  if (!skipped_.empty()) GTEST_SKIP() << skipped_

// What RFC 4287 requires of the feed and of each entry, as the strict
// parser counted the elements.
void ExpectRequiredElements(const Json& feed) {
  EXPECT_EQ(feed.TextAt({"version"}), "atom10");
  EXPECT_EQ(feed.TextAt({"encoding"}), "utf-8");
  EXPECT_EQ(feed.TextAt({"strict", "root"}), "{http://www.w3.org/2005/Atom}feed");
  for (const char* once : {"id", "title", "updated", "generator"})
    EXPECT_EQ(feed.NumberAt({"strict", "counts", once}), 1) << "feed " << once;
  EXPECT_GE(feed.NumberAt({"strict", "counts", "author"}), 1);
  EXPECT_TRUE(std::regex_match(feed.TextAt({"feed", "id"}), kTagUri)) << feed.TextAt({"feed", "id"});
  EXPECT_TRUE(std::regex_match(feed.TextAt({"strict", "updated"}), kDate)) << feed.TextAt({"strict", "updated"});
  const Json* strict = feed.At({"strict", "entries"});
  ASSERT_NE(strict, nullptr);
  ASSERT_EQ(strict->items.size(), Entries(feed).items.size());
  std::set<std::string> ids;
  for (const Json& e : strict->items) {
    for (const char* once : {"id", "title", "updated", "published", "author", "content"})
      EXPECT_EQ(e.NumberAt({"counts", once}), 1) << e.TextAt({"id"}) << " " << once;
    EXPECT_EQ(e.NumberAt({"author_counts", "name"}), 1);
    EXPECT_EQ(e.TextAt({"content_type"}), "html");
    EXPECT_EQ(e.NumberAt({"content_children"}), 0) << "the HTML is escaped, not markup of the feed";
    EXPECT_TRUE(std::regex_match(e.TextAt({"id"}), kTagUri)) << e.TextAt({"id"});
    EXPECT_TRUE(std::regex_match(e.TextAt({"published"}), kDate)) << e.TextAt({"published"});
    EXPECT_EQ(e.TextAt({"updated"}), e.TextAt({"published"}));
    ids.insert(e.TextAt({"id"}));
  }
  EXPECT_EQ(ids.size(), strict->items.size()) << "every entry has an id of its own";
}

TEST_F(FeedExport, IsAnAtomFeedOfTheItemsNewestFirst) {
  bbs_.SetEnv("KORVEL_BBS_NAME", "Harbor Lights");
  bbs_.SetEnv("KORVEL_WEB_URL", "https://bbs.example.org/news?list=all&page=1");
  // Posted in another order than their dates: a summer item, one from the
  // morning and one from the evening of the export's day.
  Post("Evening\r\n", {"/T\"Late\"", "/F\"Ann\""}, "1993-11-06 21:30:00");
  Post("Summer\r\n", {"/T\"Summer\"", "/F\"Bob\""}, "1993-07-01 08:15:00");
  Post("Morning\r\n", {"/T\"Early\"", "/F\"|12Cy\""}, "1993-11-06 07:05:00");
  RunResult r = RunExport("-1", "FEED", {"/R", "/X"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Outputting to text file \"FEED.XML\"... "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Exported: 4"), std::string::npos) << r.Out;
  EXPECT_NE(bbs_.Log().find("Exported to text file \"FEED.XML\"."), std::string::npos) << bbs_.Log();
  EXPECT_NE(bbs_.Log().find("Exported: 4"), std::string::npos) << bbs_.Log();
  READ_FEED(feed, "FEED.XML");
  ExpectRequiredElements(feed);
  EXPECT_EQ(feed.TextAt({"feed", "title"}), "Harbor Lights");
  EXPECT_EQ(feed.TextAt({"feed", "link"}), "https://bbs.example.org/news?list=all&page=1");
  EXPECT_EQ(feed.TextAt({"feed", "generator"}), "KORVEL");
  EXPECT_EQ(feed.TextAt({"feed", "generator_version"}), "3.01");
  EXPECT_EQ(feed.TextAt({"feed", "id"}), "tag:harbor-lights,1980:KORVEL");

  // Newest first; local time with the offset of its day (the installation
  // item is the one posted in January).
  struct Expected {
    const char *title, *author, *published, *utc;
  } const expected[] = {
      {"Late", "Ann", "1993-11-06T21:30:00+01:00", "1993-11-06T20:30:00Z"},
      {"Early", "Cy", "1993-11-06T07:05:00+01:00", "1993-11-06T06:05:00Z"},
      {"Summer", "Bob", "1993-07-01T08:15:00+02:00", "1993-07-01T06:15:00Z"},
      {"Quelnor NEWS Door Installation", "Dravik, KORVEL Author", "1993-01-04T08:00:00+01:00", "1993-01-04T07:00:00Z"},
  };
  const Json& entries = Entries(feed);
  ASSERT_EQ(entries.items.size(), std::size(expected));
  for (size_t k = 0; k < std::size(expected); ++k) {
    const Json& e = entries.items[k];
    EXPECT_EQ(e.TextAt({"title"}), expected[k].title) << k;
    EXPECT_EQ(e.TextAt({"author"}), expected[k].author) << k;
    EXPECT_EQ(e.TextAt({"published"}), expected[k].published) << k;
    EXPECT_EQ(e.TextAt({"published_utc"}), expected[k].utc) << k;
    EXPECT_EQ(e.TextAt({"updated_utc"}), expected[k].utc) << k;
  }
  // The feed is as new as its newest item.
  EXPECT_EQ(feed.TextAt({"feed", "updated"}), expected[0].published);

  // The same feed whatever terminal the user has.
  r = RunExport("-3", "AVATAR", {"/R"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(bbs_.ReadProgramFile("AVATAR"), bbs_.ReadProgramFile("FEED.XML"));
}

TEST_F(FeedExport, HoldsWhatTheUserMayReadAndNothingElse) {
  Post("For everyone\r\n", {"/T\"Open\""});
  Post("Secret\r\n", {"/T\"Top secret\"", "/S:s255"});  // above any user's level here
  Post("Only for record 3\r\n", {"/T\"Personal\"", "/S:u3"});
  Post("Gone\r\n", {"/T\"Deleted\""});
  std::string index = bbs_.ReadProgramFile("KORVEL.IDX");
  ASSERT_EQ(index.size(), 5u * NewsIndexRecord::kSize);
  index[4 * NewsIndexRecord::kSize + 169] = 1;  // marked deleted (outside the seal)
  bbs_.WriteProgramFile("KORVEL.IDX", index);

  // The installation item is read once and old to record 1, who called on
  // 11/01/93: READ and the display file leave it out, the feed does not.
  RunResult r = RunExport(std::to_string(kAnsi), "ANSI", {});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(bbs_.ReadProgramFile("ANSI").find("Installation"), std::string::npos);
  struct Case {
    std::string user;
    std::set<std::string> titles;
  } const cases[] = {
      {std::to_string(kAnsi), {"Open", "Quelnor NEWS Door Installation"}},
      {std::to_string(kTty), {"Open", "Personal", "Quelnor NEWS Door Installation"}},
      {"-1", {"Open", "Quelnor NEWS Door Installation"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("user " + c.user);
    r = RunExport(c.user, "FEED", {"/R", "/V", "/N", "/H"});  // /V, /N and /H change nothing
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    READ_FEED(feed, "FEED");
    std::set<std::string> titles;
    for (const Json& e : Entries(feed).items) titles.insert(e.TextAt({"title"}));
    EXPECT_EQ(titles, c.titles);
    const std::string xml = bbs_.ReadProgramFile("FEED");
    EXPECT_EQ(xml.find("Secret"), std::string::npos);
    EXPECT_EQ(xml.find("Gone"), std::string::npos);
    EXPECT_EQ(xml.find("Read Once"), std::string::npos) << "no statistics line";
  }
}

TEST_F(FeedExport, EntriesShowTheTtyExportsTextInThePagesColours) {
  // Centred, boxed and justified lines, the PC's glyphs and markup, in an
  // item only record 3 (a TTY caller) has as new: his display file then
  // holds it alone.
  const std::string text =
      "A short line\r\n"
      "Plain |12red|03, a \xFE square, \xB0\xB1\xB2\xDB blocks and \xC9\xCD\xBB box\r\n"
      "`[@|14A centred line\r\n"
      "`[#Boxed |12warning\r\n"
      ";JUSTIFY 40\r\n"
      "one two three four five\r\n"
      ";JUSTIFY 0\r\n"
      "<script>alert('x')</script> &amp; \"quoted\"\r\n"
      "\r\n"
      "   indented, with trailing blanks   \r\n";
  Post(text, {"/T\"Web & <News>\"", "/F\"Ann\"", "/S:u3"});
  // Posted after it, so first in the feed: an item that leaves a JUSTIFY
  // in force and a blinking colour, which the display file carries into
  // the items after it; an entry starts afresh.
  Post(";JUSTIFY 30\r\n|28Blinking on red and left so\r\n", {"/T\"Leaky\"", "/S:u3"}, "1993-11-06 11:00:00");
  ASSERT_EQ(RunExport(std::to_string(kTty), "TTY", {}).ExitCode, 0);
  std::vector<std::string> tty = ExportLines(bbs_.ReadProgramFile("TTY"));
  // The item's lines: between the empty line before its header and the one
  // after its text, before the empty line and the header of the next.
  const std::string leakyBar = std::string(37, ' ') + "Leaky" + std::string(37, ' ');
  const auto next = std::find(tty.begin(), tty.end(), leakyBar);
  ASSERT_NE(next, tty.end());
  ASSERT_GE(next - tty.begin(), 3);
  ASSERT_EQ(tty.front(), "");
  ASSERT_EQ(*(next - 1), "");
  ASSERT_EQ(*(next - 2), "");
  const std::vector<std::string> item(tty.begin() + 1, next - 2);

  RunResult r = RunExport(std::to_string(kTty), "FEED", {"/R"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  READ_FEED(feed, "FEED");
  ASSERT_GE(Entries(feed).items.size(), 2u);
  ASSERT_EQ(Entries(feed).items[0].TextAt({"title"}), "Leaky");
  const Json* entry = &Entries(feed).items[1];
  ASSERT_EQ(entry->TextAt({"title"}), "Web & <News>") << bbs_.ReadProgramFile("FEED");
  const std::string content = entry->TextAt({"content"});
  EXPECT_EQ(content.rfind("<style>\n", 0), 0u) << content.substr(0, 200);
  HtmlText rows = testing::ReadHtmlBlock(content);
  ASSERT_EQ(rows.Error, "") << content;
  EXPECT_EQ(RowTexts(rows), item);
  // In the colours of the web page.
  EXPECT_EQ(rows.ClassesOf(0, "Web & <News>"), "f14 b1");
  EXPECT_EQ(rows.ClassesOf(2, "Dated:"), "f9");
  EXPECT_EQ(rows.ClassesOf(7, "Plain "), "f3");
  EXPECT_EQ(rows.ClassesOf(7, "red"), "f12");
  // The markup is text, the reference too: escaped once for the HTML and
  // once more for the XML.
  const std::string xml = bbs_.ReadProgramFile("FEED");
  EXPECT_EQ(xml.find("<script"), std::string::npos);
  EXPECT_EQ(xml.find("&lt;script"), std::string::npos);
  EXPECT_NE(xml.find("&amp;lt;script&amp;gt;alert(&amp;#39;x&amp;#39;)&amp;lt;/script&amp;gt; &amp;amp;amp;"), std::string::npos);
  EXPECT_NE(xml.find("<title>Web &amp; &lt;News&gt;</title>"), std::string::npos);

  // What a reader shows after its sanitizer: the style block gone with its
  // rules, the rows the same text.
  const std::string shown = entry->TextAt({"shown"});
  EXPECT_EQ(shown.find("<style"), std::string::npos) << shown.substr(0, 300);
  EXPECT_EQ(shown.find("<script"), std::string::npos);
  std::string lines;
  for (const std::string& line : item) lines += line + "\n";
  lines.pop_back();
  EXPECT_EQ(entry->TextAt({"shown_text"}), lines);
}

int32_t TextOffsetOf(const std::string& index, size_t record) {
  NewsIndexRecord r;
  std::copy_n(index.begin() + static_cast<std::ptrdiff_t>(record * NewsIndexRecord::kSize), NewsIndexRecord::kSize,
              r.bytes.begin());
  return r.TextOffset();
}

TEST_F(FeedExport, IdsStayAcrossPostsAndPacksAndDifferBetweenItems) {
  // An item that PACK drops, ahead of the others, so that their texts move;
  // two items alike in everything, posted in the same minute.
  Post("Soon gone\r\n", {"/T\"Expiring\"", "/D:3"}, "1993-10-20 12:00:00");
  Post("Stays\r\n", {"/T\"Keeper\""});
  Post("Twice\r\n", {"/T\"Twin\""});
  Post("Twice\r\n", {"/T\"Twin\""});
  Post("Other text\r\n", {"/T\"Twin\""});
  ASSERT_EQ(RunExport("-1", "FIRST", {"/R"}).ExitCode, 0);
  READ_FEED(first, "FIRST");
  ExpectRequiredElements(first);
  const std::string before = bbs_.ReadProgramFile("KORVEL.IDX");

  Post("Posted later\r\n", {"/T\"Newcomer\""});
  RunResult pack = bbs_.Run({"PACK"});
  ASSERT_EQ(pack.ExitCode, 0) << pack.Out << pack.Err;
  // The installation item's seven days are over too.
  ASSERT_NE(pack.Out.find("Deleted: 2"), std::string::npos) << pack.Out;
  const std::string after = bbs_.ReadProgramFile("KORVEL.IDX");
  ASSERT_NE(TextOffsetOf(after, 0), TextOffsetOf(before, 2)) << "the keeper's text moved";

  ASSERT_EQ(RunExport("-1", "SECOND", {"/R"}).ExitCode, 0);
  READ_FEED(second, "SECOND");
  ExpectRequiredElements(second);
  auto ids1 = IdsByTitle(first), ids2 = IdsByTitle(second);
  EXPECT_EQ(ids1.count("Expiring"), 1u);
  EXPECT_EQ(ids2.count("Expiring"), 0u);
  EXPECT_EQ(ids2.count("Newcomer"), 1u);
  for (const char* title : {"Keeper", "Twin"})
    EXPECT_EQ(ids2[title], ids1[title]) << title;
  ASSERT_EQ(ids2["Twin"].size(), 3u);
  // The two alike: the second posted is numbered, the first keeps the plain
  // id (newest first in the feed).
  const std::string& plain = ids2["Twin"][2];
  EXPECT_EQ(ids2["Twin"][1], plain + "/2");
  std::set<std::string> all;
  for (const auto& [title, ids] : ids2) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), 5u);  // the keeper, three twins, the newcomer
  for (const auto& [title, ids] : ids1) {
    if (title != "Keeper" && title != "Twin") {
      EXPECT_EQ(all.count(ids[0]), 0u) << title;
    }
  }
}

TEST_F(FeedExport, AFeedWithoutItemsIsAValidFeed) {
  bbs_.WriteProgramFile("KORVEL.IDX", "");
  bbs_.WriteProgramFile("KORVEL.DAT", "");
  RunResult r = RunExport("-2", "EMPTY", {"/R", "/X"});
  EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("* There are no unread news bulletins available."), std::string::npos) << r.Out;
  READ_FEED(feed, "EMPTY.XML");
  ExpectRequiredElements(feed);
  EXPECT_TRUE(Entries(feed).items.empty());
  EXPECT_EQ(feed.TextAt({"feed", "title"}), "News");
  EXPECT_EQ(feed.TextAt({"feed", "id"}), "tag:news,1980:KORVEL");
  // No item to be as new as: the moment of the export.
  EXPECT_EQ(feed.TextAt({"feed", "updated"}).substr(0, 16), "1993-11-06T10:00");
  EXPECT_EQ(feed.TextAt({"feed", "updated"}).substr(19), "+01:00");
}

TEST_F(FeedExport, ExitCodesAsForTheOtherForms) {
  ExpectNoSuchDirectory("FEED", {"/R", "/X"}, "FEED.XML");

  // A damaged record: 254 before any entry is written.
  Post("Text\r\n", {"/T\"Fine\""});
  std::string index = bbs_.ReadProgramFile("KORVEL.IDX");
  index[NewsIndexRecord::kSize + 16] ^= 0x01;
  bbs_.WriteProgramFile("KORVEL.IDX", index);
  const RunResult r = RunExport("-1", "CUT", {"/R"});
  EXPECT_EQ(r.ExitCode, 254) << r.Out << r.Err;
  EXPECT_TRUE(std::filesystem::exists(bbs_.ProgramDir() + "CUT"));
  EXPECT_EQ(bbs_.ReadProgramFile("CUT"), "");
}

TEST_F(FeedExport, ChromiumOpensTheFeedAsXml) {
  Post("Plain |12red|03 text & <markup>\r\n", {"/T\"Browser check\""});
  RunResult r = RunExport("-1", "FEED", {"/R", "/X"});  // a browser takes XML by its name
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  // What the browser made of it: XML errors, whether it shows the document
  // as its tree, and the tree's text.
  const std::string probe =
      "JSON.stringify({errors: document.getElementsByTagName('parsererror').length,"
      " tree: document.getElementById('xml-viewer-style') !== null,"
      " text: document.body ? document.body.innerText : ''})";
  const std::string xml = bbs_.ReadProgramFile("FEED.XML");
  testing::WriteFileBytes(bbs_.ProgramDir() + "CUT.XML", xml.substr(0, xml.size() / 2));
  struct Case {
    const char* file;
    bool valid;
  } const cases[] = {{"FEED.XML", true}, {"CUT.XML", false}};  // the second shows the check can fail
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::BrowserView view = testing::ShowInChromium(bbs_.ProgramDir() + c.file, bbs_.Root(), probe);
    if (!view.Available) GTEST_SKIP() << view.Error;
    ASSERT_EQ(view.Error, "") << "see " << bbs_.Root() << "/chromium.log";
    std::optional<Json> seen = testing::ParseJson(view.Text);
    ASSERT_TRUE(seen.has_value()) << view.Text;
    if (!c.valid) {
      EXPECT_GT(seen->NumberAt({"errors"}), 0) << view.Text;
      continue;
    }
    EXPECT_EQ(seen->NumberAt({"errors"}), 0) << view.Text;
    EXPECT_TRUE(seen->At({"tree"}) != nullptr && seen->At({"tree"})->boolean) << view.Text;
    const std::string text = seen->TextAt({"text"});
    EXPECT_NE(text.find("<feed xmlns=\"http://www.w3.org/2005/Atom\">"), std::string::npos) << text;
    EXPECT_NE(text.find("Browser check"), std::string::npos) << text;
    ASSERT_GT(view.Png.size(), 8u);
    EXPECT_EQ(view.Png.substr(1, 3), "PNG");
    // Kept beside the test output for a person to look at.
    testing::WriteFileBytes("export_feed.xml", xml);
    testing::WriteFileBytes("export_feed.png", view.Png);
    std::cout << "screenshot: " << std::filesystem::absolute("export_feed.png").string() << "\n";
  }
}

}  // namespace
}  // namespace korvel
