/*
 * Rewrites a data file of old item blocks into blocks whose header carries a seal line.
 * RunConvFmt2 asks first, then Convert reads the old file line by line, rebuilds each block's
 * header through ReadDayNumber and BlockHeader220, and copies the body as it stands. Output goes
 * to a work name, and only after both files are closed do two renames put it in place, with the
 * old data kept as .CNV.
 */
#include "convert/format220.h"

#include <cstdint>
#include <string>

#include "convert/converter_console.h"
#include "convert/format300.h"
#include "platform/os/dos_file.h"
#include "platform/os/exit_chain.h"
#include "store/seal.h"
#include "util/text.h"

namespace korvel::convert {

namespace {

// The 2.20 seal is written in lower-case hexadecimal.
std::string LowerHex(std::string hex) {
  for (char& c : hex)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return hex;
}

// Invalid numeric format, as a text-file number read reports it.
constexpr int kInvalidNumber = 106;

}  // namespace

std::string SealLine220(std::string_view sealedText) {
  // Both checksums run over the text after Cut, so a check of the seal has to cut the same way.
  std::string text = Cut(sealedText);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return LowerHex(HexWord(Crc16Xmodem(bytes, text.size()))) + " " +
         LowerHex(HexLong(Crc32Standard(bytes, text.size())));
}

std::string BlockHeader220(int32_t julianDay, std::string_view flags, std::string_view author) {
  std::string day = LongToText(julianDay);
  std::string second = day + " 0 " + std::string(flags);
  // The sealed text is header lines two to four joined by single blanks: day 150000, flags A and
  // author Bob are sealed as "150000 0 A s0 Bob".
  std::string sealed = second + " s0 " + std::string(author);
  return "^BEGIN^\r\n" + second + "\r\ns0\r\n" + std::string(author) + "\r\n" +
         SealLine220(sealed) + "\r\n";
}

bool ReadDayNumber(std::string_view line, int32_t& value) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t start = i;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
  size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == digits) return false;
  // The number has to end at a blank or the line end: "150000 x" gives 150000, while "150000x" is
  // refused and leaves `value` untouched.
  if (i < line.size() && line[i] != ' ' && line[i] != '\t') return false;
  value = TextToLong(line.substr(start, i - start));
  return true;
}

namespace {

std::string ReadOrEmpty(platform::TextFileReader& reader) {
  std::string line;
  if (!reader.ReadLine(line, kMaxText)) line.clear();
  return line;
}

void Convert(const std::string& base) {
  const std::string oldName = base + ".DAT";
  const std::string newName = base + ".$$$";
  const std::string keptName = base + ".CNV";
  // A .CNV left by an earlier run is removed so that the rename at the end finds the name free.
  if (platform::DosExists(keptName)) {
    if (int err = platform::DosErase(keptName); err != 0) platform::RunErrorAt(err);
  }
  platform::DosFile out;
  out.Create(newName);
  platform::TextFileReader in;
  if (int err = in.TryOpen(oldName); err != 0) platform::RunErrorAt(err);

  std::string line;
  while (in.ReadLine(line, kMaxText)) {
    if (line.find("^BEGIN^") == std::string::npos) continue;
    std::string flags = ReadOrEmpty(in);
    std::string dayLine = ReadOrEmpty(in);
    std::string author = ReadOrEmpty(in);
    int32_t day = 0;
    if (!ReadDayNumber(dayLine, day)) platform::RunErrorAt(kInvalidNumber);
    // Leading blanks would shift the flags, which the 3.00 conversion reads by position after the
    // header line's second blank.
    size_t firstKept = flags.find_first_not_of(' ');
    flags = firstKept == std::string::npos ? std::string() : flags.substr(firstKept);
    out.WriteText(BlockHeader220(day, flags, author));
    while (in.ReadLine(line, kMaxText)) {
      out.WriteText(line);
      out.WriteText("\r\n");
      // Tested after the write, so the end mark is copied too.
      if (line == "^END^") break;
    }
  }
  in.Close();
  out.Close();
  if (int err = platform::DosRename(oldName, keptName); err != 0) platform::RunErrorAt(err);
  if (int err = platform::DosRename(newName, oldName); err != 0) platform::RunErrorAt(err);
}

}  // namespace

int RunConvFmt2(int argc, char** argv) {
  InstallErrorReport();
  OutLine("");
  OutLine(" convfmt2 v1.00 - Convert old NEWS.DAT format to v2.20+ NEWS.DAT format.");
  OutLine(" For use with the NEWS family of doors prior to version 2.20.");
  OutLine("");
  if (argc < 2) {
    OutLine(" + Syntax: convfmt2 <datafile_name>");
    platform::Halt(5);
  }
  std::string base = BaseName(argv[1]);
  OutLine(" convfmt2 will convert the old data file format to the data file format");
  OutLine(" used in v2.20.  convfmt2 should only be run if you're upgrading from a");
  OutLine(" version of NEWS prior to v2.20.");
  OutLine("");
  Out(" Continue? [No]: ");
  if (AskYesNoKey() != 'Y') {
    OutLine("No");
    OutLine("");
    OutLine(" Conversion aborted.");
    platform::Halt(0);
  }
  OutLine("Yes");
  OutLine("");
  OutLine(" Converting .DAT file to new format.");
  Convert(base);
  OutLine(" Conversion complete.");
  platform::Halt(0);
}

}  // namespace korvel::convert
