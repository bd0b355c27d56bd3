#include "present/export_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comm/colour.h"
#include "comm/colour_codes.h"
#include "comm/pipe_text.h"
#include "platform/codes/code_tables.h"
#include "platform/os/exit_chain.h"
#include "platform/os/failure_text.h"

namespace korvel {

namespace {
// A few dozen fixed texts and renderings at most are ever in use; past this
// the cache stops growing and further texts are rendered each time.
constexpr size_t kMaxRendered = 64;
// The smallest memory page there is; a load inside one cannot fault when
// one of its bytes is readable.
constexpr uintptr_t kPage = 4096;

// The index of the codes (see Code::next) that a pipe code's value 0-29
// leads to from `colour`: 00-15 replace the attribute's low four bits, 16 and
// up its high four (background and blink); the blinking bit of the colour
// left stays.
inline unsigned CodeIndex(unsigned colour, unsigned value) {
  return value < 16 ? (colour & 0x1F0u) | value : (colour & 0x10Fu) | ((value - 16) << 4);
}

constexpr std::string_view kBlanks = "                                                                ";

}  // namespace

// A new export from its first byte, in its form (a fresh page for /W).
void ExportWriter::Start() {
  used_ = 0;
  written_ = 0;
  if (capacity_ < kBlock) {
    buf_ = std::make_unique_for_overwrite<char[]>(kBlock);
    capacity_ = kBlock;
  }
  ResetColours();
  failed_ = false;
  if (html_)
    page_ = std::make_unique<HtmlPage>(pageTitle_);
  else
    page_.reset();
}

int ExportWriter::Create(std::string_view dosPath) {
  if (IsOpen()) Close();
  Start();
  // A file that is not there yet is made without cutting it to nothing, as
  // the shell's ">" does: on ext4 cutting a file marks it as a replacement,
  // and its close then hands all of it to the disk before returning. Blocks
  // are written in order (see Flush), so opening for appending changes
  // nothing. Anything else, an existing file above all, goes the usual way.
  if (file_.TryAppend(dosPath) == 0) {
    struct stat st {};
    if (::fstat(file_.Fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return 0;
    file_.Close();
  }
  return file_.TryCreate(dosPath, platform::mode::kDefault);
}

void ExportWriter::CreateInMemory() {
  if (IsOpen()) Close();
  Start();
  memory_ = true;
}

void ExportWriter::MakeRoom(size_t n) {
  if (memory_) {
    // Nothing goes anywhere until it is taken: the buffer grows.
    const size_t capacity = std::max(capacity_ * 2, used_ + n);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ != 0) std::memcpy(grown.get(), buf_.get(), used_);
    buf_ = std::move(grown);
    capacity_ = capacity;
    return;
  }
  Flush();
  if (n > capacity_) {
    // Only a text far beyond any line gets here; the buffer grows to hold it.
    capacity_ = std::max(n, kBlock);
    buf_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
}

void ExportWriter::Flush() {
  if (page_ != nullptr) {
    const std::string_view html = page_->Output();
    WriteOut(html.data(), html.size());
    page_->TakenOutput();
    return;
  }
  WriteOut(buf_.get(), used_);
  used_ = 0;
}

void ExportWriter::WriteOut(const char* bytes, size_t size) {
  // The gathered block goes straight to the file, not through a second
  // buffer. The export is only ever written front to back, from where the
  // file was opened (its start) on.
  size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(file_.Fd(), bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int err = put < 0 ? errno : ENOSPC;  // a write that takes nothing finds no room
      // Not tried again when the file is closed on the way out.
      failed_ = true;
      used_ = 0;
      if (page_ != nullptr) page_->TakenOutput();
      platform::RunErrorAt(platform::rte::kDiskWrite, platform::FailureText("write", file_.HostName(), err));
    }
    done += static_cast<size_t>(put);
  }
  written_ += static_cast<int64_t>(size);
}

void ExportWriter::NotOpen() {
  used_ = 0;
  platform::RunErrorAt(platform::rte::kFileNotOpen, "Cannot write the export: its file is not open");
}

void ExportWriter::Close() {
  if (memory_) {
    memory_ = false;
    used_ = 0;
    page_.reset();
    return;
  }
  if (!file_.IsOpen()) return;
  if (!failed_) {
    Flush();
    if (page_ != nullptr) {
      page_->Finish();
      const std::string_view html = page_->Output();
      WriteOut(html.data(), html.size());
      page_->TakenOutput();
    }
  }
  file_.Close();
}

void ExportWriter::SetHtml(std::string_view title) {
  SetEmulation(1);
  html_ = true;
  pageTitle_ = title;
}

void ExportWriter::SetEmulation(uint8_t emulation) {
  html_ = false;
  emulation_ = emulation;
  BuildCodes();
  rendered_.clear();
  nextRendered_ = 0;
}

void ExportWriter::BuildCodes() {
  // The session's encoder, from a state whose foreground no attribute has,
  // so that every code names its foreground: an export starts anywhere.
  const comm_detail::ColourEncoder encode = comm_detail::EncoderFor(emulation_);
  for (int wasBlinking = 0; wasBlinking < 2; ++wasBlinking) {
    for (int value = 0; value < 256; ++value) {
      Code& code = codes_[static_cast<size_t>(wasBlinking * 256 + value)];
      uint8_t attr = static_cast<uint8_t>(value);
      const bool blink = attr > 128;
      if (blink) attr -= 128;
      const uint8_t fg = attr % 16, bg = attr / 16;
      char bytes[comm_detail::kCodeRoom] = {};
      size_t length = 0;
      if (encode != nullptr) {
        SessionColour from;
        from.CurrentFg = 0xFF;
        from.BlinkOn = wasBlinking != 0;
        length = encode(from, static_cast<uint8_t>(value), bytes);
      }
      std::memset(code.bytes, 0, kCodeRoom);
      code.length = static_cast<uint8_t>(std::min(length, kCodeRoom));
      std::memcpy(code.bytes, bytes, code.length);
      code.fg = fg;
      code.bg = bg;
      code.blinking = blink;
      code.next = static_cast<uint16_t>(fg + 16 * bg + (blink ? 256 : 0));
    }
  }
}

void ExportWriter::MoreLineEnds(int count) {
  if (count <= 0) return;
  if (!IsOpen()) NotOpen();
  if (page_ != nullptr) {
    page_->LineEnds(count);
    PassOnPage();
    return;
  }
  while (count > 0) {
    int now = std::min(count, 1024);
    Room(2 * static_cast<size_t>(now));
    char* out = buf_.get() + used_;
    for (int i = 0; i < now; ++i) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
    used_ += 2 * static_cast<size_t>(now);
    count -= now;
  }
}

void ExportWriter::Blanks(int count) {
  if (count <= 0) return;
  if (!IsOpen()) NotOpen();
  if (page_ != nullptr) {
    for (int left = count; left > 0; left -= static_cast<int>(kBlanks.size()))
      page_->Glyphs(kBlanks.substr(0, std::min(kBlanks.size(), static_cast<size_t>(left))));
    PassOnPage();
    return;
  }
  Room(static_cast<size_t>(count));
  std::memset(buf_.get() + used_, ' ', static_cast<size_t>(count));
  used_ += static_cast<size_t>(count);
}

// Reads up to fifteen bytes past a text's end (within its memory page), which
// the address checker would report.
__attribute__((no_sanitize_address)) char* ExportWriter::AppendPipe(char* out, std::string_view text) {
  // TTY has no colours and keeps no colour halves either: its codes vanish.
  const bool colours = emulation_ == 1 || emulation_ == 2;
  // The colour is kept here while the bytes go out, as one number that is
  // also the index of the codes (see Code::next): a store through `out`
  // could be a store into this object for all the compiler knows.
  unsigned colour = fg_ + 16u * bg_ + (blinking_ ? 256u : 0u);
  const Code* const codes = codes_.data();
  const char* const p = text.data();
  const size_t size = text.size();
  size_t i = 0;  // first character not yet written
#if defined(__SSE2__)
  // Sixteen characters at a time are stored whatever they hold, and the
  // output moves on only past those before the first '|': searching and
  // copying are one pass. The caller's room covers the store past the end.
  const __m128i bar = _mm_set1_epi8('|');
  while (i < size) {
    const size_t left = size - i;
    __m128i block;
    unsigned hits;
    if (left >= 16) {
      block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bar)));
    } else {
      // The bytes past the text are loaded only when they lie on the text's
      // own memory page, which cannot fault; they are never used.
      if ((reinterpret_cast<uintptr_t>(p + i) & (kPage - 1)) <= kPage - 16) {
        block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      } else {
        alignas(16) char tail[16] = {};
        std::memcpy(tail, p + i, left);
        block = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
      }
      hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bar))) & ((1u << left) - 1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    if (hits == 0) {
      const size_t n = left < 16 ? left : 16;
      out += n;
      i += n;
      continue;
    }
    const size_t k = static_cast<size_t>(__builtin_ctz(hits));
    out += k;
    i += k;
#else
  while (i < size) {
    if (p[i] != '|') {
      *out++ = p[i++];
      continue;
    }
#endif
    // p[i] is '|'. A code is '|', 0-2 and 0-9, all within the text.
    if (i + 2 >= size || p[i + 1] < '0' || p[i + 1] > '2' || p[i + 2] < '0' || p[i + 2] > '9') {
      *out++ = '|';
      ++i;
      continue;
    }
    if (colours) {
      const Code& code = codes[CodeIndex(colour, static_cast<unsigned>((p[i + 1] - '0') * 10 + (p[i + 2] - '0')))];
      std::memcpy(out, code.bytes, kCodeRoom);
      out += code.length;
      colour = code.next;
    }
    i += 3;
  }
  fg_ = static_cast<uint8_t>(colour & 0x0F);
  bg_ = static_cast<uint8_t>((colour >> 4) & 0x0F);
  blinking_ = (colour & 0x100) != 0;
  return out;
}

void ExportWriter::PipeLine(std::string_view text, int newlines) {
  if (!IsOpen() && (!text.empty() || newlines > 0)) NotOpen();
  if (page_ != nullptr) {
    PagePipeLine(text, newlines);
    return;
  }
  Room(kMaxExpansion * text.size() + kCodeRoom);
  used_ = static_cast<size_t>(AppendPipe(buf_.get() + used_, text) - buf_.get());
  LineEnds(newlines);
}

size_t ExportWriter::FindFixedText(std::string_view text) const {
  for (size_t i = 0; i < fixedTexts_.size(); ++i)
    if (fixedTexts_[i] == text) return i;
  return std::string::npos;
}

size_t ExportWriter::FixedText(std::string_view text) {
  size_t known = FindFixedText(text);
  if (known != std::string::npos) return known;
  fixedTexts_.emplace_back(text);
  return fixedTexts_.size() - 1;
}

void ExportWriter::FixedPipeLine(std::string_view text, int newlines) {
  size_t known = FindFixedText(text);
  if (known == std::string::npos) {
    if (fixedTexts_.size() >= kMaxRendered) {
      PipeLine(text, newlines);
      return;
    }
    known = FixedText(text);
  }
  FixedPipeLine(known, newlines);
}

void ExportWriter::FixedPipeLine(size_t fixedText, int newlines) {
  const std::string& text = fixedTexts_.at(fixedText);
  if (!IsOpen() && (!text.empty() || newlines > 0)) NotOpen();
  if (page_ != nullptr) {
    PagePipeLine(text, newlines);
    return;
  }
  const size_t count = rendered_.size();
  for (size_t k = 0; k < count; ++k) {
    size_t at = nextRendered_ + k;
    if (at >= count) at -= count;
    const Rendered& r = rendered_[at];
    if (r.text != fixedText || r.fg != fg_ || r.bg != bg_ || r.blinking != blinking_) continue;
    nextRendered_ = at + 1 < count ? at + 1 : 0;
    Room(r.bytes.size());
    std::memcpy(buf_.get() + used_, r.bytes.data(), r.bytes.size());
    used_ += r.bytes.size();
    fg_ = r.endFg;
    bg_ = r.endBg;
    blinking_ = r.endBlinking;
    LineEnds(newlines);
    return;
  }
  if (count >= kMaxRendered) {
    PipeLine(text, newlines);
    return;
  }
  Rendered r{fixedText, fg_, bg_, blinking_, {}, 0, 0, false};
  Room(kMaxExpansion * text.size() + kCodeRoom);
  char* begin = buf_.get() + used_;
  char* finish = AppendPipe(begin, text);
  r.bytes.assign(begin, finish);
  used_ += r.bytes.size();
  r.endFg = fg_;
  r.endBg = bg_;
  r.endBlinking = blinking_;
  rendered_.push_back(std::move(r));
  nextRendered_ = 0;
  LineEnds(newlines);
}

void ExportWriter::PagePipeLine(std::string_view text, int newlines) {
  if (platform::codes::kAnsiLine.HoldsLead(text)) {
    // Text that may carry codes of its own (an ESC): its ANSI bytes, which
    // the page interprets as a terminal would.
    Room(kMaxExpansion * text.size() + kCodeRoom);
    char* const begin = buf_.get() + used_;
    page_->Feed(std::string_view(begin, static_cast<size_t>(AppendPipe(begin, text) - begin)));
  } else {
    unsigned colour = fg_ + 16u * bg_ + (blinking_ ? 256u : 0u);
    comm_detail::PipeTokenizer tokens(text);
    comm_detail::PipeToken token;
    while (tokens.Next(token)) {
      if (!token.text.empty()) page_->Glyphs(token.text);
      if (token.code < 0) break;
      const unsigned index = CodeIndex(colour, static_cast<unsigned>(token.code));
      const Code& code = codes_[index];
      page_->ColourCode(std::string_view(code.bytes, code.length), index);
      colour = code.next;
    }
    fg_ = static_cast<uint8_t>(colour & 0x0F);
    bg_ = static_cast<uint8_t>((colour >> 4) & 0x0F);
    blinking_ = (colour & 0x100) != 0;
  }
  page_->LineEnds(newlines);
  PassOnPage();
}

void ExportWriter::Attr(uint8_t attr) {
  if (emulation_ != 1 && emulation_ != 2) return;
  if (!IsOpen()) NotOpen();
  if (page_ != nullptr) {
    const unsigned index = blinking_ ? 256u + attr : attr;
    const Code& code = codes_[index];
    page_->ColourCode(std::string_view(code.bytes, code.length), index);
    fg_ = code.fg;
    bg_ = code.bg;
    blinking_ = code.blinking;
    PassOnPage();
    return;
  }
  Room(kCodeRoom);
  const Code& code = codes_[blinking_ ? 256u + attr : attr];
  std::memcpy(buf_.get() + used_, code.bytes, kCodeRoom);
  used_ += code.length;
  fg_ = code.fg;
  bg_ = code.bg;
  blinking_ = code.blinking;
}

}  // namespace korvel
