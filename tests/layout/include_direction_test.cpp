// The folders of src/ (platform/os and its neighbours too) include only
// what the folder table of docs/ARCHITECTURE.md allows them ("may
// include"): a folder its own files and the folders (or single headers, as
// store/seal) named there, each by its folder, so that the layers point one
// way; and the library of each folder links just the folders its row names.
#include <gtest/gtest.h>

#include <algorithm>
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

// The folder of a "may include" item: the item itself, or the folder of
// the single header it names.
std::string FolderOf(const std::string& item) {
  return fs::is_directory(SourceDir() + "/src/" + item) ? item : item.substr(0, item.rfind('/'));
}

TEST(IncludeDirection, EveryFolderIncludesOnlyWhatTheTableAllows) {
  const auto allowed = AllowedIncludes();
  ASSERT_GE(allowed.size(), 8u) << "the folder table of docs/ARCHITECTURE.md was not found";
  const fs::path src = SourceDir() + "/src";
  std::vector<std::string> upward;
  for (const auto& file : fs::recursive_directory_iterator(src)) {
    if (!file.is_regular_file()) continue;
    const std::string name = fs::relative(file.path(), src).string();
    const std::string folder = fs::relative(file.path().parent_path(), src).string();
    const auto rule = allowed.find(folder);
    if (rule == allowed.end()) {
      upward.push_back("src/" + folder + " is not in the folder table");
      continue;
    }
    std::ifstream in(file.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.rfind("#include \"", 0) != 0) continue;
      const std::string header = line.substr(10, line.find('"', 10) - 10);
      const std::string where = "src/" + name + ":" + std::to_string(number) + " includes " + header;
      const size_t slash = header.rfind('/');
      if (slash == std::string::npos) {
        upward.push_back(where + " without its folder");
        continue;
      }
      const std::string to = header.substr(0, slash);
      const std::string single = header.substr(0, header.rfind('.'));
      if (to == folder || rule->second.count(to) != 0 || rule->second.count(single) != 0) continue;
      upward.push_back(where);
    }
  }
  std::sort(upward.begin(), upward.end());
  upward.erase(std::unique(upward.begin(), upward.end()), upward.end());
  std::string report;
  for (const std::string& u : upward) report += u + "\n";
  EXPECT_TRUE(upward.empty()) << report;
}

// CMakeLists.txt makes each folder's library with
// korvel_library(folder linked-folder...): the folders linked are those of
// the row's "may include", so that linking holds the same layers.
TEST(IncludeDirection, EveryLibraryLinksTheFoldersItsRowAllows) {
  std::map<std::string, std::set<std::string>> rows;
  for (const auto& [folder, items] : AllowedIncludes()) {
    std::set<std::string>& linked = rows[folder];
    for (const std::string& item : items) linked.insert(FolderOf(item));
  }
  ASSERT_GE(rows.size(), 8u) << "the folder table of docs/ARCHITECTURE.md was not found";
  std::map<std::string, std::set<std::string>> libraries;
  std::ifstream cmake(SourceDir() + "/CMakeLists.txt");
  for (std::string line; std::getline(cmake, line);) {
    if (line.rfind("korvel_library(", 0) != 0) continue;
    std::stringstream words(line.substr(15, line.find(')') - 15));
    std::string folder;
    words >> folder;
    std::set<std::string>& linked = libraries[folder];
    for (std::string word; words >> word;) linked.insert(word);
  }
  for (const auto& [folder, linked] : rows) {
    const auto library = libraries.find(folder);
    if (library == libraries.end()) {
      ADD_FAILURE() << "src/" << folder << " has no korvel_library line";
      continue;
    }
    EXPECT_EQ(library->second, linked) << "the library of src/" << folder;
    libraries.erase(library);
  }
  for (const auto& [folder, linked] : libraries) ADD_FAILURE() << "korvel_library(" << folder << ") has no row";
}

}  // namespace
