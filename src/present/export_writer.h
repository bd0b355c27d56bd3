// The export file of EXPORT: one open file, the emulation it is written in,
// and the colour halves last written into it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_file.h"

namespace korvel {

class ExportWriter {
 public:
  // Creates (truncates) the file; 0 or a DOS error.
  int Create(std::string_view dosPath);
  bool IsOpen() const { return file_.IsOpen(); }
  void Close();

  void SetEmulation(uint8_t emulation) { emulation_ = emulation; }
  uint8_t Emulation() const { return emulation_; }

  // Bytes as they stand.
  void Write(std::string_view bytes);
  void LineEnds(int count);
  // Text with pipe codes turned into the emulation's colour codes.
  void PipeLine(std::string_view text, int newlines);
  void Attr(uint8_t attr);

  uint8_t CurrentFg() const { return fg_; }
  uint8_t CurrentBg() const { return bg_; }
  uint8_t CurrentAttr() const { return static_cast<uint8_t>(fg_ + 16 * bg_); }
  // Back to the start: colour halves 0, no blink (a new export).
  void ResetColours() { fg_ = bg_ = 0; blinking_ = false; }

 private:
  platform::DosFile file_;
  uint8_t emulation_ = 0;
  uint8_t fg_ = 0, bg_ = 0;
  bool blinking_ = false;
};

ExportWriter& Export();
inline void ExportPipeLine(std::string_view text, int newlines) { Export().PipeLine(text, newlines); }
inline void ExportAttr(uint8_t attr) { Export().Attr(attr); }

}  // namespace korvel
