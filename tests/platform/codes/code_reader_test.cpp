// The reader of terminal codes, from the cases in data/*.txt: bytes in,
// what the reader hands on out. Every case is also read cut into two pieces
// at every place: the same bytes must come out as text, codes and dropped
// codes, only in more parts.
//
// A data file starts with "read TABLE by line" (ReadLine, or Read of each
// piece and End) or "read TABLE as a stream" (Read of each piece). A case
// is one line:
//   "bytes" ["more bytes"...] => text "..." code "..." part "..." last "..." dropped
// one quoted string per piece read, then the sink's calls in order: Text,
// Code, CodePart (part: more to come, last: its end) and Dropped. Or
//   "bytes" introduces => "..." "..."
// the bytes cut before every place a code is introduced (IntroducesCodeAt).
// In quotes \e is ESC, ^A..^_ the control bytes 1-31 (^V 22, ^Y 25), \r \n
// \f \a \b \t as in C, \xHH any byte, and \\ \" \^ those characters. "#"
// starts a comment line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/codes/code_reader.h"
#include "platform/codes/code_tables.h"
#include "support/readme_recipes.h"

namespace korvel::platform::codes {
namespace {

namespace fs = std::filesystem;

struct Event {
  std::string kind;  // text, code, part, last, dropped
  std::string bytes;
};

struct Case {
  std::string where;  // file:line
  const Table* table = nullptr;
  bool byLine = false;
  std::vector<std::string> pieces;
  bool introduces = false;
  std::vector<Event> expected;           // what the reader hands on
  std::vector<std::string> expectedCut;  // the bytes cut before each code introduced
};

std::string Shown(std::string_view bytes) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27) {
      out += "\\e";
    } else if (c == '\\' || c == '"' || c == '^') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 1 && c < 32) {
      out += '^';
      out += static_cast<char>('@' + c);
    } else if (c < 32 || c >= 127) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.where; }

std::string Shown(const std::vector<Event>& events) {
  std::string out;
  for (const Event& e : events) {
    out += (out.empty() ? "" : " ") + e.kind;
    if (e.kind != "dropped" || !e.bytes.empty()) out += " \"" + Shown(e.bytes) + "\"";
  }
  return out.empty() ? "nothing" : out;
}

// A sink that writes down what it is handed.
struct Recorder {
  std::vector<Event> events;
  void Text(std::string_view run) { events.push_back({"text", std::string(run)}); }
  void Code(std::string_view code) { events.push_back({"code", std::string(code)}); }
  void CodePart(std::string_view part, bool end) { events.push_back({end ? "last" : "part", std::string(part)}); }
  void Dropped() { events.push_back({"dropped", ""}); }
};

std::vector<Event> ReadPieces(const Table& table, bool byLine, const std::vector<std::string>& pieces) {
  Recorder sink;
  Reader reader(table);
  if (byLine && pieces.size() == 1) {
    reader.ReadLine(pieces[0], sink);
    return sink.events;
  }
  for (const std::string& piece : pieces) reader.Read(piece, sink);
  if (byLine) reader.End(sink);
  return sink.events;
}

// What the events say of the bytes, however they came in pieces: text run
// together, each code whole, and a dropped code's bytes marked as such.
std::vector<Event> Classified(const std::vector<Event>& events) {
  std::vector<Event> out;
  std::string code;
  for (const Event& e : events) {
    if (e.kind == "text") {
      if (!out.empty() && out.back().kind == "text")
        out.back().bytes += e.bytes;
      else
        out.push_back(e);
    } else if (e.kind == "part") {
      code += e.bytes;
    } else if (e.kind == "dropped") {
      out.push_back({"dropped", code});
      code.clear();
    } else {
      out.push_back({"code", code + e.bytes});
      code.clear();
    }
  }
  if (!code.empty()) out.push_back({"unended", code});
  return out;
}

// Reads one quoted string at `line[i]`, escapes and all.
bool Unquote(const std::string& line, size_t& i, std::string& out) {
  if (i >= line.size() || line[i] != '"') return false;
  out.clear();
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    char c = line[i];
    if (c == '^' && i + 1 < line.size()) {
      out.push_back(static_cast<char>(line[++i] - '@'));
      continue;
    }
    if (c != '\\' || i + 1 >= line.size()) {
      out.push_back(c);
      continue;
    }
    c = line[++i];
    switch (c) {
      case 'e': out.push_back(27); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 'f': out.push_back('\f'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'x':
        out.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
        i += 2;
        break;
      default: out.push_back(c); break;
    }
  }
  return i++ < line.size();
}

std::vector<std::string> Words(const std::string& line, size_t& i, std::vector<std::string>* quoted) {
  std::vector<std::string> words;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
    } else if (line[i] == '"') {
      std::string bytes;
      if (!Unquote(line, i, bytes)) break;
      words.push_back("\"");
      if (quoted != nullptr) quoted->push_back(bytes);
    } else {
      const size_t end = line.find(' ', i);
      words.push_back(line.substr(i, end - i));
      i = end == std::string::npos ? line.size() : end;
    }
  }
  return words;
}

const std::map<std::string, const Table*> kTables = {
    {"kAnsiLine", &kAnsiLine}, {"kAvatarLine", &kAvatarLine}, {"kCallerTerminal", &kCallerTerminal}};

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  const fs::path dir = fs::path(testing::SourceRoot()) / "tests/platform/codes/data";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    const Table* table = nullptr;
    bool byLine = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.empty() || line[0] == '#') continue;
      Case c;
      c.where = file.filename().string() + ":" + std::to_string(number);
      if (line.rfind("read ", 0) == 0) {
        const size_t end = line.find(' ', 5);
        const auto named = kTables.find(line.substr(5, end - 5));
        table = named == kTables.end() ? nullptr : named->second;
        byLine = line.find(" by line") != std::string::npos;
        if (table == nullptr) ADD_FAILURE() << c.where << ": no such table";
        continue;
      }
      c.table = table;
      c.byLine = byLine;
      const size_t arrow = line.find(" => ");
      if (table == nullptr || arrow == std::string::npos) {
        ADD_FAILURE() << c.where << ": not a case";
        continue;
      }
      size_t i = 0;
      const std::string left = line.substr(0, arrow);
      const std::vector<std::string> leftWords = Words(left, i, &c.pieces);
      c.introduces = !leftWords.empty() && leftWords.back() == "introduces";
      i = arrow + 4;
      std::vector<std::string> quoted;
      const std::vector<std::string> right = Words(line, i, &quoted);
      size_t q = 0;
      for (size_t k = 0; k < right.size(); ++k) {
        if (c.introduces) {
          c.expectedCut.push_back(quoted[q++]);
        } else if (right[k] == "nothing") {
          continue;
        } else if (right[k] == "dropped") {
          c.expected.push_back({"dropped", ""});
        } else if (k + 1 < right.size() && right[k + 1] == "\"") {
          c.expected.push_back({right[k], quoted[q++]});
          ++k;
        } else {
          ADD_FAILURE() << c.where << ": cannot read \"" << right[k] << "\"";
        }
      }
      cases.push_back(c);
    }
  }
  return cases;
}

class CodeReaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(CodeReaderTest, HandsOnWhatTheTableSays) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.where);
  if (c.introduces) {
    std::vector<std::string> cut(1);
    const std::string& bytes = c.pieces.at(0);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0 && c.table->IntroducesCodeAt(bytes, i)) cut.emplace_back();
      cut.back().push_back(bytes[i]);
    }
    std::vector<Event> got, want;
    for (const std::string& piece : cut) got.push_back({"piece", piece});
    for (const std::string& piece : c.expectedCut) want.push_back({"piece", piece});
    EXPECT_EQ(Shown(got), Shown(want));
    return;
  }
  const std::vector<Event> events = ReadPieces(*c.table, c.byLine, c.pieces);
  EXPECT_EQ(Shown(events), Shown(c.expected));
  // The same bytes cut anywhere else.
  std::string whole;
  for (const std::string& piece : c.pieces) whole += piece;
  const std::vector<Event> classified = Classified(events);
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    const std::vector<Event> split =
        Classified(ReadPieces(*c.table, c.byLine, {whole.substr(0, cut), whole.substr(cut)}));
    EXPECT_EQ(Shown(split), Shown(classified)) << "cut after " << cut << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Data, CodeReaderTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name;
                           for (char ch : param.param.where)
                             name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                           return name;
                         });

}  // namespace
}  // namespace korvel::platform::codes
