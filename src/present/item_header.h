// The header shown before an item's text: a display file of the SysOp's own
// (with @-codes) or the built-in five lines.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

class ExportWriter;
struct NewsIndexRecord;
struct Presentation;

void ShowItemHeader(const Presentation& view, const NewsIndexRecord& item);

// The item headers of one export file: the custom header file (the view's
// CustomHeaders) or the built-in header, whose art is made known to the
// writer once and whose date text and new/old mark are formed once per
// posting moment (items of one day share them).
class HeaderExport {
 public:
  explicit HeaderExport(ExportWriter& out);
  void Write(const Presentation& view, const NewsIndexRecord& item);

 private:
  void WriteBuiltIn(const Presentation& view, const NewsIndexRecord& item);

  ExportWriter& out_;
  size_t art23_, newArt4_, oldArt4_, art5_;  // the writer's numbers of the fixed art
  std::string forDate_, forTime_, forLastDate_, forLastTime_, dated_;
  const size_t* markArt4_ = nullptr;
};

// The built-in header's fixed texts (pipe codes and CP437 art).
std::string HeaderTitleBar(std::string_view title);  // line 1, an item's title
extern const char* const kHeaderLine2;
extern const char* const kHeaderLine3;  // up to the date
extern const char* const kHeaderLine4;  // up to the author
extern const char* const kHeaderLine5;

}  // namespace korvel
