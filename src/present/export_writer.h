// The export file of EXPORT: one open file, the emulation it is written in,
// and the colour halves last written into it. Output is gathered in memory
// and handed to the file in large blocks. In the HTML form the file gets the
// page the ANSI export shows: the export's own text goes to the page as
// glyphs and colour codes, and bytes that carry codes of their own as they
// stand. Instead of a file the export may go to memory, to be taken a piece
// at a time (the entries of the feed).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/dos_file.h"
#include "present/html_page.h"

namespace korvel {

class ExportWriter {
 public:
  // Creates (truncates) the file; 0 or a DOS error.
  int Create(std::string_view dosPath);
  // Why the last Create failed, as the system said it (an errno value),
  // and in plain words.
  int SystemError() const { return file_.SystemError(); }
  std::string FailureText() const { return file_.FailureText(); }
  bool IsOpen() const { return file_.IsOpen() || memory_; }
  // Writes what is gathered, then closes. In memory: drops what was not
  // taken.
  void Close();

  // Instead of a file, memory: what is written is kept until it is taken.
  // In the HTML form that is the page's HTML that is final: rows that left
  // the screen (a clear moves them all off).
  void CreateInMemory();
  std::string_view Written() const {
    return page_ != nullptr ? page_->Output() : std::string_view(buf_.get(), used_);
  }
  void TakenWritten() {
    if (page_ != nullptr)
      page_->TakenOutput();
    else
      used_ = 0;
  }

  // The form of the next file created: an emulation's display file, or
  // the web page (with that title, PC text) of the ANSI export.
  void SetEmulation(uint8_t emulation);
  void SetHtml(std::string_view title);
  uint8_t Emulation() const { return emulation_; }

  // Bytes as they stand.
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!IsOpen()) NotOpen();
    if (page_ != nullptr) {
      page_->Feed(bytes);
      PassOnPage();
      return;
    }
    Room(bytes.size());
    std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // `count` blanks.
  void Blanks(int count);
  void LineEnds(int count) {
    if (count == 1 && used_ + 2 <= capacity_ && IsOpen() && page_ == nullptr) {
      buf_[used_] = '\r';
      buf_[used_ + 1] = '\n';
      used_ += 2;
    } else {
      MoreLineEnds(count);
    }
  }
  // Text with pipe codes turned into the emulation's colour codes.
  void PipeLine(std::string_view text, int newlines);
  // The same for a text that comes back again and again unchanged (the
  // built-in header's art): its bytes are worked out once for each colour
  // it starts in, then reused.
  void FixedPipeLine(std::string_view text, int newlines);
  // A fixed text made known once; the number then stands for it, which
  // spares comparing the text at each use.
  size_t FixedText(std::string_view text);
  void FixedPipeLine(size_t fixedText, int newlines);
  void Attr(uint8_t attr);

  uint8_t CurrentFg() const { return fg_; }
  uint8_t CurrentBg() const { return bg_; }
  uint8_t CurrentAttr() const { return static_cast<uint8_t>(fg_ + 16 * bg_); }
  // Back to the start: colour halves 0, no blink (a new export).
  void ResetColours() { fg_ = bg_ = 0; blinking_ = false; }

 private:
  void Start();
  static constexpr size_t kBlock = 1024 * 1024;
  // Every colour code fits in this many bytes; they are copied whole.
  static constexpr size_t kCodeRoom = 16;

  // Makes room for n more bytes in the buffer.
  void Room(size_t n) {
    if (used_ + n > capacity_) MakeRoom(n);
  }
  void MakeRoom(size_t n);
  void MoreLineEnds(int count);
  // The HTML form of PipeLine.
  void PagePipeLine(std::string_view text, int newlines);
  // The page's HTML goes to the file once there is a block of it.
  void PassOnPage() {
    if (page_->Output().size() >= kBlock && !memory_) Flush();
  }
  // The number of a text already made known, or npos.
  size_t FindFixedText(std::string_view text) const;
  void Flush();
  // Hands bytes to the file; a failure ends the run.
  void WriteOut(const char* bytes, size_t size);
  // Writing without an open file is the runtime failure it always was.
  [[noreturn]] void NotOpen();
  // Writes the text's bytes at `out`; returns the end. The caller has made
  // room for kMaxExpansion times the text plus kCodeRoom.
  char* AppendPipe(char* out, std::string_view text);
  static constexpr size_t kMaxExpansion = 6;
  void BuildCodes();

  platform::DosFile file_;
  std::unique_ptr<char[]> buf_;  // bytes not yet handed to the file
  size_t used_ = 0, capacity_ = 0;
  int64_t written_ = 0;          // bytes in the file
  uint8_t emulation_ = 0;
  bool html_ = false;
  std::string pageTitle_;
  std::unique_ptr<HtmlPage> page_;  // the page of the open file, in the HTML form
  bool failed_ = false;             // a write failed: nothing more is tried
  bool memory_ = false;             // written to memory, not to file_
  uint8_t fg_ = 0, bg_ = 0;
  bool blinking_ = false;

  // What an attribute writes and leaves, by blinking_ * 256 + attribute.
  struct alignas(32) Code {
    char bytes[kCodeRoom];
    uint8_t length;
    uint8_t fg, bg;
    bool blinking;
    uint16_t next;  // the colour left in one number: fg + 16 * bg + 256 * blinking
  };
  std::array<Code, 512> codes_{};

  // Fixed texts by number, and their renderings: the text's number and
  // start colour, the bytes and the colour it leaves.
  std::vector<std::string> fixedTexts_;
  struct Rendered {
    size_t text;
    uint8_t fg, bg;
    bool blinking;
    std::string bytes;
    uint8_t endFg, endBg;
    bool endBlinking;
  };
  std::vector<Rendered> rendered_;
  size_t nextRendered_ = 0;  // where the search starts: texts come in a fixed order
};

}  // namespace korvel
