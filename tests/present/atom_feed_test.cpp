// The pieces of the Atom feed: escaping, the settings' text, dates with the
// local offset, and what ids are made of.
#include "present/atom_feed.h"

#include "present/feed_dates.h"
#include "present/feed_ids.h"
#include "present/html_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

std::string Xml(std::string_view text) {
  platform::ByteBuffer out;
  AppendXmlText(out, text);
  return std::string(out.view());
}

// The escaping a character at a time, as XML defines it.
std::string XmlModel(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

TEST(AtomFeed, XmlTextIsEscapedAsCharacterByCharacter) {
  // Every length around the sixteen-byte blocks, from texts without a
  // character to escape to texts of little else.
  std::mt19937 random(33);
  const std::string alphabet = "ab<>&\"'\xE2\x95\x94 \n";
  for (int density = 0; density <= 4; ++density) {
    for (size_t length = 0; length <= 80; ++length) {
      std::string text(length, 'x');
      for (char& c : text)
        if (static_cast<int>(random() % 4) < density) c = alphabet[random() % alphabet.size()];
      EXPECT_EQ(Xml(text), XmlModel(text)) << density << " " << length << " " << text;
    }
  }
  // Appending keeps what the buffer held.
  platform::ByteBuffer out;
  out.append("<title>");
  AppendXmlText(out, "A & B");
  AppendXmlAttribute(out, "say \"<hi>\"");
  EXPECT_EQ(out.view(), "<title>A &amp; Bsay &quot;&lt;hi&gt;&quot;");
}

TEST(AtomFeed, SettingsBecomeTextXmlCanCarry) {
  struct Case {
    std::string given, expected;
  } const cases[] = {
      {"Harbor Lights", "Harbor Lights"},
      {"Caf\xC3\xA9 \xE2\x95\x94\xF0\x9F\x93\xB0", "Caf\xC3\xA9 \xE2\x95\x94\xF0\x9F\x93\xB0"},  // UTF-8 stays
      {"Tab\there\x01\x7F!", "Tabhere!"},                        // control characters go
      {"CP437 \x82t\xE9", "CP437 \xEF\xBF\xBDt\xEF\xBF\xBD"},   // bytes that are no UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // an overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"end \xE2\x95", "end \xEF\xBF\xBD\xEF\xBF\xBD"},          // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(CleanSetting(c.given), c.expected) << c.given;
}

TEST(AtomFeed, FieldsShowWithoutTheirPipeCodes) {
  EXPECT_EQ(PlainFieldText("|12Hot |03news|1"), "Hot news|1");
  EXPECT_EQ(PlainFieldText("\xC9\xCD\xBB <b>"), "\u2554\u2550\u2557 <b>");
  EXPECT_EQ(PlainFieldText(std::string("a\0b\x01", 4)), "a b\u263A");  // byte 0 shows as a blank
}

TEST(AtomFeed, TheAuthorityIsTheBbsNameAsALabel) {
  struct Case {
    const char* name;
    const char* authority;
  } const cases[] = {
      {"Harbor Lights", "harbor-lights"},
      {"  --The  BBS!! ", "the-bbs"},
      {"Node 42", "node-42"},
      {"Caf\xC3\xA9 Nord", "caf-nord"},
      {"", "news"},
      {"\xE2\x95\x94!", "news"},
  };
  for (const Case& c : cases) EXPECT_EQ(TagAuthority(c.name), c.authority) << c.name;
}

// Sets the time zone for one test.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) savedTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(LocalTime, DatesCarryTheOffsetOfTheirDay) {
  struct Case {
    const char* zone;
    const char* date;
    const char* time;
    const char* expected;
    int64_t epoch;
  } const cases[] = {
      {"Europe/Berlin", "11/06/93", "10:00", "1993-11-06T10:00:00+01:00", 752576400},
      {"Europe/Berlin", "07/01/93", "10:00", "1993-07-01T10:00:00+02:00", 741513600},
      {"America/New_York", "11/06/93", "10:00", "1993-11-06T10:00:00-05:00", 752598000},
      {"Asia/Kolkata", "01/15/05", "23:59", "2005-01-15T23:59:00+05:30", 1105813740},
      {"UTC", "02/29/00", "00:00", "2000-02-29T00:00:00+00:00", 951782400},
      // Out of range: carried over as a calendar does.
      {"UTC", "13/01/93", "00:00", "1994-01-01T00:00:00+00:00", 757382400},
      {"UTC", "02/30/93", "24:00", "1993-03-03T00:00:00+00:00", 731116800},
      // Skipped by the change to summer time: the moment at the winter offset.
      {"Europe/Berlin", "03/28/93", "02:30", "1993-03-28T03:30:00+02:00", 733282200},
  };
  for (const Case& c : cases) {
    Zone(c.zone);
    int64_t epoch = 0;
    EXPECT_EQ(Rfc3339(PostedAtOf(c.date, c.time), &epoch), c.expected) << c.zone << " " << c.date;
    EXPECT_EQ(epoch, c.epoch) << c.zone << " " << c.date;
  }
}

TEST(AtomFeed, IdsAreTagUrisOfWhatMakesAnItem) {
  const std::string feed = FeedId(TagAuthority("Harbor Lights"), "KORVEL");
  EXPECT_EQ(feed, "tag:harbor-lights,1980:KORVEL");
  EXPECT_EQ(FeedId("news", "MY NEWS"), "tag:news,1980:MY%20NEWS");
  ItemIdentity item;
  item.Posted = PostedAtOf("11/06/93", "10:00");
  item.AuthorTitleCrc = AuthorTitleCrc("Ann", "Hi");
  uint32_t text = kTextCrcStart;
  for (const char* line : {"Line one", "", "Line three"}) text = AddTextLine(text, line);
  item.TextCrc = ~text;
  // The text's sum is the CRC-32 of its lines with their line ends.
  EXPECT_EQ(item.TextCrc, 0x3B698B8Du);
  const std::string id = EntryId(feed, item);
  EXPECT_EQ(id.rfind(feed + "/19931106T1000/", 0), 0u) << id;

  // Each part of what makes the item tells it apart; the occurrence only
  // from the second on.
  std::set<std::string> ids{id};
  ItemIdentity other = item;
  other.Posted.Minute = 1;
  ids.insert(EntryId(feed, other));
  other = item;
  other.Posted = PostedAtOf("11/06/94", "10:00");
  ids.insert(EntryId(feed, other));
  other = item;
  other.AuthorTitleCrc = AuthorTitleCrc("An", "nHi");
  ids.insert(EntryId(feed, other));
  other = item;
  other.TextCrc ^= 1;
  ids.insert(EntryId(feed, other));
  other = item;
  other.Occurrence = 2;
  EXPECT_EQ(EntryId(feed, other), id + "/2");
  ids.insert(EntryId(feed, other));
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_EQ(EntryId(FeedId("news", "SPORTS"), item).substr(0, 22), "tag:news,1980:SPORTS/1");
}

TEST(AtomFeed, EntriesHoldTheirPageRowsEscaped) {
  platform::ByteBuffer out;
  FeedEntry entry;
  entry.Title = "Tags <i>";
  entry.Author = "Ann & Bob";
  entry.Id = "tag:news,1980:KORVEL/x";
  entry.Posted = "1993-11-06T10:00:00+00:00";
  entry.Rows = "<span class=\"f12\">&lt;b&gt;</span>\nrow two";
  AppendFeedEntry(out, entry);
  const std::string xml(out.view());
  EXPECT_NE(xml.find("<title>Tags &lt;i&gt;</title>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<name>Ann &amp; Bob</name>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("&lt;pre&gt;&lt;span class=\"f12\"&gt;&amp;lt;b&amp;gt;&lt;/span&gt;\nrow two&lt;/pre&gt;"),
            std::string::npos)
      << xml;
}

TEST(AtomFeed, TheEntryStyleHasThePagesColoursWithinTheEntry) {
  // Every rule of the style block holds only within an entry, so that a
  // reader that keeps it changes nothing else; and each colour class looks
  // as on the web page.
  const std::string_view style = EntryStyle();
  size_t from = 0;
  while (from < style.size()) {
    const size_t end = style.find('\n', from);
    const std::string_view rule = style.substr(from, end - from);
    from = end == std::string_view::npos ? style.size() : end + 1;
    if (rule.starts_with("@keyframes korvel-")) continue;
    EXPECT_TRUE(rule.starts_with(".korvel ")) << rule;
  }
  HtmlPage page("T");
  page.Feed("x\r\n");
  page.Finish();
  const std::string_view html = page.Output();
  std::vector<std::string> classes;
  for (int c = 0; c < 16; ++c) classes.push_back("f" + std::to_string(c));
  for (int c = 1; c < 8; ++c) classes.push_back("b" + std::to_string(c));
  for (const std::string& name : classes) {
    const size_t onPage = html.find("\n." + name + "{");
    ASSERT_NE(onPage, std::string_view::npos) << name;
    const std::string rule(html.substr(onPage + 1, html.find('\n', onPage + 1) - onPage - 1));
    EXPECT_NE(style.find(".korvel " + rule + "\n"), std::string_view::npos) << rule;
  }
}

}  // namespace
}  // namespace korvel
