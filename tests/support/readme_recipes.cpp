/*
 * Takes a recipe's command lines out of the README, points their paths at a scratch BBS and splits
 * a line into the words a program is started with.
 */
#include "support/readme_recipes.h"

#include <fstream>

namespace korvel::testing {

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, or the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string SourceRoot() { return KORVEL_SOURCE_ROOT; }

std::vector<std::string> RecipeLines(const std::string& name) {
  std::ifstream readme(SourceRoot() + "/README.md");
  const std::string marker = "<!-- recipe: " + name + " -->";
  std::vector<std::string> lines;
  std::string line;
  bool found = false, inBlock = false;
  while (std::getline(readme, line)) {
    if (!found) {
      found = line == marker;
      continue;
    }
    // Only the start of the line counts, so a fence that names a language opens the block too.
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (inBlock) lines.push_back(line);
  }
  return lines;
}

std::string MoveRecipe(const std::string& line, const RecipePlaces& places) {
  std::string moved = line;
  ReplaceAll(moved, "/usr/local/bin/korvel", places.Installed);
  // This must come before /srv/bbs, which is its prefix; the other way round DoorDir would never
  // be put in.
  ReplaceAll(moved, "/srv/bbs/DOORS/NEWS", places.DoorDir);
  ReplaceAll(moved, "/srv/bbs", places.DriveC);
  return moved;
}

std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        word.push_back(c);
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      // Set at the quote itself, so that '' still yields an empty word.
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace korvel::testing
