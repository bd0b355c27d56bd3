#include "present/export_writer.h"

#include <cstring>

#include "comm/colour.h"
#include "platform/exit_chain.h"
#include "present/substitutions.h"

namespace korvel {

namespace {
// A few dozen fixed texts at most are ever in use; past this the cache
// stops growing and further texts are rendered each time.
constexpr size_t kMaxRendered = 64;
}  // namespace

ExportWriter& Export() {
  static ExportWriter writer;
  return writer;
}

int ExportWriter::Create(std::string_view dosPath) {
  if (file_.IsOpen()) Close();
  pending_.clear();
  pending_.reserve(kBlock + 4096);
  ResetColours();
  return file_.TryCreate(dosPath, platform::mode::kDefault);
}

void ExportWriter::Flush() {
  if (!pending_.empty()) file_.Write(pending_.data(), pending_.size());
  pending_.clear();
}

void ExportWriter::NotOpen() {
  pending_.clear();
  platform::RunErrorAt(platform::rte::kFileNotOpen);
}

void ExportWriter::Close() {
  if (!file_.IsOpen()) return;
  Flush();
  file_.Close();
}

void ExportWriter::SetEmulation(uint8_t emulation) {
  emulation_ = emulation;
  BuildCodes();
  rendered_.clear();
}

void ExportWriter::BuildCodes() {
  for (int wasBlinking = 0; wasBlinking < 2; ++wasBlinking) {
    for (int value = 0; value < 256; ++value) {
      std::string& bytes = codes_[static_cast<size_t>(wasBlinking * 256 + value)];
      bytes.clear();
      uint8_t attr = static_cast<uint8_t>(value);
      bool blink = attr > 128;
      if (blink) attr -= 128;
      uint8_t fg = attr % 16, bg = attr / 16;
      if (emulation_ == 1) {
        bytes = "\x1B[";
        if (wasBlinking) bytes += "0;";
        bytes += AnsiForegroundPart(fg);
        if (bg <= 7) bytes += AnsiBackgroundPart(bg);
        if (blink) bytes += ";5";
        bytes += 'm';
      } else if (emulation_ == 2) {
        const char avatar[5] = {0x16, 0x01, static_cast<char>(attr), 0x16, 0x02};
        bytes.assign(avatar, blink ? 5 : 3);
      }
    }
  }
}

void ExportWriter::LineEnds(int count) {
  if (count <= 0) return;
  if (!file_.IsOpen()) NotOpen();
  for (int i = 0; i < count; ++i) pending_.append("\r\n", 2);
  if (pending_.size() >= kBlock) Flush();
}

void ExportWriter::AppendAttr(std::string& out, uint8_t attr) {
  // TTY has no colours and keeps no colour halves either.
  if (emulation_ != 1 && emulation_ != 2) return;
  out.append(codes_[static_cast<size_t>(blinking_ ? 256 + attr : attr)]);
  bool blink = attr > 128;
  if (blink) attr -= 128;
  fg_ = attr % 16;
  bg_ = attr / 16;
  blinking_ = blink;
}

void ExportWriter::AppendPipe(std::string& out, std::string_view text) {
  const char* data = text.data();
  size_t size = text.size();
  size_t start = 0;  // first character not yet written
  size_t i = 0;
  while (i < size) {
    const void* bar = std::memchr(data + i, '|', size - i);
    if (bar == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(bar) - data);
    if (!IsPipeCode(text, i)) {
      ++i;
      continue;
    }
    out.append(data + start, i - start);
    int value = (data[i + 1] - '0') * 10 + (data[i + 2] - '0');
    if (value < 16)
      AppendAttr(out, static_cast<uint8_t>(value + 16 * bg_));
    else
      AppendAttr(out, static_cast<uint8_t>(fg_ + 16 * (value - 16)));
    i += 3;
    start = i;
  }
  out.append(data + start, size - start);
}

void ExportWriter::PipeLine(std::string_view text, int newlines) {
  if (!file_.IsOpen() && (!text.empty() || newlines > 0)) NotOpen();
  AppendPipe(pending_, text);
  LineEnds(newlines);
  if (pending_.size() >= kBlock) Flush();
}

void ExportWriter::FixedPipeLine(std::string_view text, int newlines) {
  if (!file_.IsOpen() && (!text.empty() || newlines > 0)) NotOpen();
  for (const Rendered& r : rendered_) {
    if (r.fg == fg_ && r.bg == bg_ && r.blinking == blinking_ && r.emulation == emulation_ &&
        r.text == text) {
      pending_.append(r.bytes);
      fg_ = r.endFg;
      bg_ = r.endBg;
      blinking_ = r.endBlinking;
      LineEnds(newlines);
      if (pending_.size() >= kBlock) Flush();
      return;
    }
  }
  if (rendered_.size() >= kMaxRendered) {
    PipeLine(text, newlines);
    return;
  }
  Rendered r{std::string(text), emulation_, fg_, bg_, blinking_, {}, 0, 0, false};
  AppendPipe(r.bytes, text);
  r.endFg = fg_;
  r.endBg = bg_;
  r.endBlinking = blinking_;
  pending_.append(r.bytes);
  rendered_.push_back(std::move(r));
  LineEnds(newlines);
  if (pending_.size() >= kBlock) Flush();
}

void ExportWriter::Attr(uint8_t attr) {
  if (emulation_ != 1 && emulation_ != 2) return;
  if (!file_.IsOpen()) NotOpen();
  AppendAttr(pending_, attr);
  if (pending_.size() >= kBlock) Flush();
}

}  // namespace korvel
