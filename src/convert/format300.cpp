/*
 * Splits a 2.20 data file into a text file and an index of records. RunConvFmt3 asks first, then
 * Convert moves the old file aside and walks its blocks: ApplyBlockHeader fills a record from the
 * header line, ConvertLine300 translates the body, and AppendItem adds the text to the new .DAT
 * and the sealed record to the .IDX. Each body passes through a work file that is erased
 * afterwards. Text outside the blocks is dropped.
 */
#include "convert/format300.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "convert/converter_console.h"
#include "platform/os/dos_file.h"
#include "platform/os/dos_path.h"
#include "platform/os/exit_chain.h"
#include "store/seal.h"
#include "util/dates.h"
#include "util/text.h"

namespace korvel::convert {

// The directory is dropped along with the extension, so the converters work in the current
// directory. The dot is sought only after the last separator: "C:\V2.2\NEWS.DAT" gives "NEWS".
std::string BaseName(std::string_view argument) {
  size_t nameStart = argument.find_last_of("\\/:");
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  size_t dot = argument.find('.', nameStart);
  return std::string(argument.substr(0, dot));
}

std::string ConvertLine300(std::string_view line) {
  std::string out(line);
  for (char letter = 'A'; letter <= 'O'; ++letter) {
    // The letters A to O become 1 to 15: "^C" turns into "|03" and "^O" into "|15".
    std::string code = std::string("^") + letter;
    out = ReplaceAll(out, code, "|" + TwoDigits(letter - 'A' + 1));
  }
  out = ReplaceAll(out, "@R", "%NAME%");
  out = ReplaceAll(out, "@H", "%HANDLE%");
  out = ReplaceAll(out, "@N", "%HANDLE%");
  out = ReplaceAll(out, "@L", "%LAST%");
  out = ReplaceAll(out, "@F", "%FIRST%");
  if (!out.empty() && out[0] == ';') {
    // These two codes count only in a line that starts with a semicolon; in other text they stay
    // as they are.
    out = ReplaceAll(out, ";A", ";VERIFY");
    out = ReplaceAll(out, ";H", ";VERIFY HANGUP");
  }
  return Cut(out);
}

// Splits at the first two blanks only, so later blanks stay part of the flags, which are raw bytes
// read by position. A line without flags gives not abortable, not read-once and 0 deletion days.
void ApplyBlockHeader(std::string_view line, NewsIndexRecord& record) {
  size_t first = line.find(' ');
  std::string_view dayField = line.substr(0, first);
  std::string_view minuteField;
  std::string_view flags;
  if (first != std::string_view::npos) {
    std::string_view rest = line.substr(first + 1);
    size_t second = rest.find(' ');
    minuteField = rest.substr(0, second);
    if (second != std::string_view::npos) flags = rest.substr(second + 1);
  }
  int32_t julian = TextToLong(TrimLeft(dayField));
  int32_t minutes = TextToLong(TrimLeft(minuteField));
  // The field counts minutes from midnight: 75 is 1 hour and 15 minutes, so "01:15".
  record.SetPostTime(TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60));
  int32_t month = 0, day = 0, year = 0;
  JulianToDate(julian, month, day, year);
  // The double remainder keeps the year within 0-99 even when it is negative: -1 gives 99.
  record.SetPostDate(TwoDigits(month) + "/" + TwoDigits(day) + "/" + TwoDigits(((year % 100) + 100) % 100));
  record.SetAbortable(flags.size() >= 1 && flags[0] == '\x01');
  record.SetReadOnce(flags.size() >= 2 && flags[1] == '\x02');
  record.SetDeletionDays(flags.size() >= 3 ? static_cast<uint8_t>(flags[2]) : 0);
}

namespace {

// Reads the next line; past the end of the file a line is empty, as the
// block layout expects its header lines to be there.
std::string NextLine(platform::TextFileReader& reader, bool& atEnd) {
  std::string line;
  if (!reader.ReadLine(line, kMaxText)) {
    atEnd = true;
    line.clear();
  }
  return line;
}

// A work file of its own for every run, so that two conversions in one
// directory never mix their texts.
std::string CreateWorkFile(int& fd) {
  char name[] = "NEWSTMP.XXXXXX";
  // mkstemp fills in the X's of `name` in place and creates the file, so the name is already taken
  // when it returns.
  fd = mkstemp(name);
  if (fd < 0) platform::RunErrorAt(platform::DosErrorFromErrno(errno));
  return name;
}

void AppendItem(platform::DosFile& data, platform::DosFile& index, const std::string& workName,
                NewsIndexRecord& record) {
  platform::DosFile work;
  work.Open(workName, platform::mode::kDefault);
  // The size before the append is the item's offset; what the file has grown by afterwards is its
  // length.
  int64_t offset = data.Size();
  data.Seek(offset);
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    size_t n = work.Read(buffer.data(), buffer.size());
    if (n == 0) break;
    data.Write(buffer.data(), n);
  }
  work.Close();
  record.SetTextOffset(static_cast<int32_t>(offset));
  record.SetTextLength(static_cast<int32_t>(data.Size() - offset));
  ApplySeal(record);
  record.SetDeleted(false);
  index.Seek(index.Size());
  index.Write(record.bytes.data(), record.bytes.size());
}

void Convert(const std::string& base) {
  const std::string oldName = base + ".DAT";
  const std::string keptName = base + ".220";
  {
    platform::DosFile probe;
    probe.Open(oldName);
    probe.Close();
  }
  // The old file gives up its name first, because the new data file is created under the same .DAT
  // name while the source is read from .220.
  if (int err = platform::DosRename(oldName, keptName); err != 0) platform::RunErrorAt(err);

  platform::TextFileReader source;
  if (int err = source.TryOpen(keptName); err != 0) platform::RunErrorAt(err);
  platform::DosFile index;
  index.Create(base + ".IDX");
  platform::DosFile data;
  data.Create(base + ".DAT");

  bool atEnd = false;
  std::string line;
  while (source.ReadLine(line, kMaxText)) {
    if (line != "^BEGIN^") continue;
    NewsIndexRecord record;
    record.Clear();
    record.SetTitle("");
    record.SetReadingPause(0);
    ApplyBlockHeader(NextLine(source, atEnd), record);
    record.SetReadAcs(Cut(NextLine(source, atEnd), 30));
    record.SetAuthor(Cut(NextLine(source, atEnd), 30));
    NextLine(source, atEnd);  // the 2.20 seal is not checked

    int fd = -1;
    std::string workName = CreateWorkFile(fd);
    // Only the name is needed from here on; DosFile opens the work file by it.
    close(fd);
    {
      platform::DosFile work;
      work.Create(workName);
      std::string text;
      // The end mark is consumed but not stored. If it never comes, the text up to the end of the
      // file becomes the item.
      while (source.ReadLine(line, kMaxText) && line != "^END^") {
        text += ConvertLine300(line);
        text += "\r\n";
      }
      work.Write(text.data(), text.size());
      work.Close();
    }
    AppendItem(data, index, workName, record);
    platform::DosErase(workName);
  }
  source.Close();
  index.Close();
  data.Close();
}

}  // namespace

int RunConvFmt3(int argc, char** argv) {
  InstallErrorReport();
  OutLine("");
  OutLine("convfmt3 v1.00 - Convert v2.20 NEWS.DAT format to v3.00+ NEWS.DAT format.");
  OutLine("");
  if (argc < 2) {
    OutLine("+ Syntax: convfmt3 <datafile_name>");
    platform::Halt(1);
  }
  OutLine("This program will convert the NEWS v2.20 data file format to the data file");
  OutLine("format used in NEWS v3.00.");
  OutLine("");
  Out("Continue? [No]: ");
  if (AskYesNoKey() != 'Y') {
    OutLine("No");
    OutLine("");
    OutLine("Conversion aborted.");
    // A refusal exits with 0, just like a completed run; a missing argument gives 1.
    platform::Halt(0);
  }
  OutLine("Yes");
  OutLine("");
  OutLine("Converting .DAT to new format.");
  Convert(BaseName(argv[1]));
  OutLine("Conversion completed.");
  platform::Halt(0);
}

}  // namespace korvel::convert
