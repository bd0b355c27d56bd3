// The folders of src/ include only what the folder table of
// docs/ARCHITECTURE.md allows them ("may include"): a folder its own files
// and the folders (or single headers, as store/seal) named there, so that
// the layers point one way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string SourceDir() { return KORVEL_SOURCE_ROOT; }

std::string Trim(std::string text) {
  const size_t first = text.find_first_not_of(" `");
  const size_t last = text.find_last_not_of(" `");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Folder of src/ to what it may include besides itself: folder names, or
// a folder and a header's name without its extension.
std::map<std::string, std::set<std::string>> AllowedIncludes() {
  std::map<std::string, std::set<std::string>> allowed;
  std::ifstream doc(SourceDir() + "/docs/ARCHITECTURE.md");
  std::string row;
  while (std::getline(doc, row)) {
    if (row.rfind("| `src/", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream cellsOf(row.substr(1));
    for (std::string cell; std::getline(cellsOf, cell, '|');) cells.push_back(Trim(cell));
    if (cells.size() < 3) continue;
    const std::string folder = cells[0].substr(4);  // after "src/"
    std::set<std::string>& mayInclude = allowed[folder];
    std::stringstream items(cells[2]);
    for (std::string item; std::getline(items, item, ',');)
      if (Trim(item) != "nothing of the project") mayInclude.insert(Trim(item));
  }
  return allowed;
}

TEST(IncludeDirection, EveryFolderIncludesOnlyWhatTheTableAllows) {
  const auto allowed = AllowedIncludes();
  ASSERT_GE(allowed.size(), 8u) << "the folder table of docs/ARCHITECTURE.md was not found";
  std::vector<std::string> upward;
  for (const auto& entry : fs::directory_iterator(SourceDir() + "/src")) {
    if (!entry.is_directory()) continue;
    const std::string folder = entry.path().filename().string();
    const auto rule = allowed.find(folder);
    if (rule == allowed.end()) {
      upward.push_back("src/" + folder + " is not in the folder table");
      continue;
    }
    for (const auto& file : fs::directory_iterator(entry.path())) {
      std::ifstream in(file.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind("#include \"", 0) != 0) continue;
        const std::string header = line.substr(10, line.find('"', 10) - 10);
        const size_t slash = header.find('/');
        if (slash == std::string::npos) continue;
        const std::string to = header.substr(0, slash);
        const std::string single = header.substr(0, header.rfind('.'));
        if (to == folder || rule->second.count(to) != 0 || rule->second.count(single) != 0) continue;
        upward.push_back("src/" + folder + "/" + file.path().filename().string() + ":" + std::to_string(number) +
                         " includes " + header);
      }
    }
  }
  std::string report;
  for (const std::string& u : upward) report += u + "\n";
  EXPECT_TRUE(upward.empty()) << report;
}

}  // namespace
