// The export file of EXPORT: one open file, the emulation it is written in,
// and the colour halves last written into it. Output is gathered in memory
// and handed to the file in large blocks.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace korvel {

class ExportWriter {
 public:
  // Creates (truncates) the file; 0 or a DOS error.
  int Create(std::string_view dosPath);
  bool IsOpen() const { return file_.IsOpen(); }
  // Writes what is gathered, then closes.
  void Close();

  void SetEmulation(uint8_t emulation);
  uint8_t Emulation() const { return emulation_; }

  // Bytes as they stand.
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!file_.IsOpen()) NotOpen();
    pending_.append(bytes.data(), bytes.size());
    if (pending_.size() >= kBlock) Flush();
  }
  void LineEnds(int count);
  // Text with pipe codes turned into the emulation's colour codes.
  void PipeLine(std::string_view text, int newlines);
  // The same for a text that comes back again and again unchanged (the
  // built-in header's art): its bytes are worked out once for each colour
  // it starts in, then reused.
  void FixedPipeLine(std::string_view text, int newlines);
  void Attr(uint8_t attr);

  uint8_t CurrentFg() const { return fg_; }
  uint8_t CurrentBg() const { return bg_; }
  uint8_t CurrentAttr() const { return static_cast<uint8_t>(fg_ + 16 * bg_); }
  // Back to the start: colour halves 0, no blink (a new export).
  void ResetColours() { fg_ = bg_ = 0; blinking_ = false; }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  void Flush();
  // Writing without an open file is the runtime failure it always was.
  [[noreturn]] void NotOpen();
  void AppendPipe(std::string& out, std::string_view text);
  void AppendAttr(std::string& out, uint8_t attr);
  void BuildCodes();

  platform::DosFile file_;
  std::string pending_;  // bytes not yet handed to the file
  uint8_t emulation_ = 0;
  uint8_t fg_ = 0, bg_ = 0;
  bool blinking_ = false;

  // The bytes Attr writes, by blinking_ * 256 + attribute.
  std::array<std::string, 512> codes_{};

  // Rendered fixed texts: the text, its start colour and emulation, the
  // bytes and the colour it leaves.
  struct Rendered {
    std::string text;
    uint8_t emulation, fg, bg;
    bool blinking;
    std::string bytes;
    uint8_t endFg, endBg;
    bool endBlinking;
  };
  std::vector<Rendered> rendered_;
};

ExportWriter& Export();
inline void ExportPipeLine(std::string_view text, int newlines) { Export().PipeLine(text, newlines); }
inline void ExportAttr(uint8_t attr) { Export().Attr(attr); }

}  // namespace korvel
