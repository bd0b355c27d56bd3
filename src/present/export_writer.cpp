#include "present/export_writer.h"

#include "comm/colour.h"
#include "present/substitutions.h"

namespace korvel {

ExportWriter& Export() {
  static ExportWriter writer;
  return writer;
}

int ExportWriter::Create(std::string_view dosPath) {
  if (file_.IsOpen()) file_.Close();
  ResetColours();
  return file_.TryCreate(dosPath, platform::mode::kDefault);
}

void ExportWriter::Close() {
  if (file_.IsOpen()) file_.Close();
}

void ExportWriter::Write(std::string_view bytes) {
  if (!bytes.empty()) file_.WriteText(bytes);
}

void ExportWriter::LineEnds(int count) {
  for (int i = 0; i < count; ++i) file_.WriteText("\r\n");
}

void ExportWriter::PipeLine(std::string_view text, int newlines) {
  size_t start = 0;  // first character not yet written
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '|' || !IsPipeCode(text, i)) continue;
    Write(text.substr(start, i - start));
    int value = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    if (value < 16)
      Attr(static_cast<uint8_t>(value + 16 * bg_));
    else
      Attr(static_cast<uint8_t>(fg_ + 16 * (value - 16)));
    i += 2;
    start = i + 1;
  }
  Write(text.substr(start));
  LineEnds(newlines);
}

void ExportWriter::Attr(uint8_t attr) {
  if (emulation_ != 1 && emulation_ != 2) return;
  bool blink = attr > 128;
  if (blink) attr -= 128;
  uint8_t fg = attr % 16, bg = attr / 16;
  if (emulation_ == 1) {
    std::string code = "\x1B[";
    if (blinking_) code += "0;";
    code += AnsiForegroundPart(fg);
    if (bg <= 7) code += AnsiBackgroundPart(bg);
    if (blink) code += ";5";
    code += 'm';
    Write(code);
  } else {
    char code[5] = {0x16, 0x01, static_cast<char>(attr), 0x16, 0x02};
    Write(std::string_view(code, blink ? 5 : 3));
  }
  fg_ = fg;
  bg_ = bg;
  blinking_ = blink;
}

}  // namespace korvel
