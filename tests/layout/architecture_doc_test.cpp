// docs/ARCHITECTURE.md against the tree: the files, folders and names it
// mentions exist, and its list of program-wide state holds every variable
// that lives at file scope or as a function's changing static.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kRoot = KORVEL_SOURCE_ROOT;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Document() { return ReadFile(kRoot + "/docs/ARCHITECTURE.md"); }

// The sources a name may be found in.
std::vector<fs::path> SourceFiles(const std::vector<std::string>& folders) {
  std::vector<fs::path> files;
  for (const std::string& folder : folders)
    for (const auto& entry : fs::recursive_directory_iterator(kRoot + "/" + folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

// The words of the whole tree's sources, the build's files among them.
std::set<std::string> TreeWords() {
  std::vector<fs::path> files = SourceFiles({"src", "tests", "tools", "bench", "fuzz"});
  files.push_back(kRoot + "/CMakeLists.txt");
  std::set<std::string> words;
  const std::regex word("[A-Za-z_][A-Za-z0-9_]*");
  for (const fs::path& file : files) {
    const std::string text = ReadFile(file);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
      words.insert(it->str());
  }
  return words;
}

// A path as the document writes it: below src/ (a header or a source
// without its extension), or from the top of the tree.
bool PathExists(const std::string& path) {
  for (const std::string& candidate : {kRoot + "/src/" + path, kRoot + "/src/" + path + ".h",
                                       kRoot + "/src/" + path + ".cpp", kRoot + "/" + path})
    if (fs::exists(candidate)) return true;
  return false;
}

// What the document names: the text between backticks, and the paths and
// mixed-case names of its sketch (the fenced block).
std::vector<std::string> NamedThings(const std::string& doc) {
  std::vector<std::string> named;
  std::istringstream lines(doc);
  bool fenced = false;
  const std::regex sketchName("[a-z_]+(/[a-z_0-9]+)+(\\.(h|cpp))?|[A-Za-z_]*[a-z][A-Z][A-Za-z0-9_]*(::[A-Za-z_]+)?");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) {
      for (auto it = std::sregex_iterator(line.begin(), line.end(), sketchName); it != std::sregex_iterator(); ++it)
        named.push_back(it->str());
      continue;
    }
    for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      named.push_back(line.substr(open + 1, close - open - 1));
      open = close + 1;
    }
  }
  return named;
}

TEST(ArchitectureDoc, EveryFileFolderAndNameItMentionsExists) {
  const std::set<std::string> words = TreeWords();
  const std::vector<std::string> named = NamedThings(Document());
  ASSERT_FALSE(named.empty()) << "docs/ARCHITECTURE.md names nothing";
  const std::regex placeholder("<[^>]*>|\"");
  const std::regex word("[A-Za-z_][A-Za-z0-9_]*");
  for (const std::string& as : named) {
    // KORVEL_COM<n> is found as KORVEL_COM, tests/<folder> as tests/.
    const std::string name = std::regex_replace(as, placeholder, "");
    if (name.find('/') != std::string::npos && name.find_first_of(" (") == std::string::npos) {
      EXPECT_TRUE(PathExists(name)) << "`" << as << "`: no such file or folder";
      continue;
    }
    for (auto it = std::sregex_iterator(name.begin(), name.end(), word); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(words.count(it->str()) != 0) << "`" << as << "`: " << it->str() << " is nowhere in the tree";
  }
}

TEST(ArchitectureDoc, TheProgramWideStateListHoldsEveryVariableOutsideTheRun) {
  const std::string doc = Document();
  const size_t from = doc.find("## Program-wide state");
  ASSERT_NE(from, std::string::npos) << "docs/ARCHITECTURE.md has no list of program-wide state";
  const std::string list = doc.substr(from, doc.find("\n## ", from + 1) - from);
  // A file-scope variable (gName, by the naming rule), and a static in a
  // function or a class that is not a constant.
  const std::regex global(
      R"(^(alignas\([^)]*\)\s+)?(constinit\s+|volatile\s+)*[A-Za-z_][\w:<>, ]*[\s*&]+(g[A-Z]\w*)\s*(\[|=|\{|;))");
  const std::regex localStatic(R"(^\s+static\s+(?!const\b|constexpr\b|inline\b)[\w:<>, *&]+\s+\w+\s*(;|=|\{))");
  int found = 0;
  for (const fs::path& file : SourceFiles({"src"})) {
    const std::string where = fs::relative(file, kRoot + "/src").string();
    std::istringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("extern ", 0) == 0) continue;
      std::smatch m;
      if (std::regex_search(line, m, global)) {
        ++found;
        EXPECT_NE(list.find("`" + m[3].str() + "`"), std::string::npos)
            << "src/" << where << ": " << m[3] << " is not in the list of program-wide state";
      } else if (std::regex_search(line, localStatic)) {
        ++found;
        EXPECT_NE(list.find("`" + where + "`"), std::string::npos)
            << "src/" << where << ": a static (" << line << ") and the file is not in the list of program-wide state";
      }
    }
  }
  EXPECT_GT(found, 0) << "no program-wide variable found: the patterns no longer match the sources";
}

}  // namespace
