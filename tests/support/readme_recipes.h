// The recipes of the README, so that the tests start the door exactly as a
// recipe says: the lines of the fenced block that follows the marker
// <!-- recipe: NAME -->, and the same lines moved onto a scratch BBS.
#pragma once
#include <string>
#include <vector>

namespace korvel::testing {

// The project's source tree.
std::string SourceRoot();

// The block's lines; empty when the README has no such recipe.
std::vector<std::string> RecipeLines(const std::string& name);

// The recipes' paths belong to the README's layout (the BBS's drive C: is
// /srv/bbs, the door's directory /srv/bbs/DOORS/NEWS, the program installed
// as /usr/local/bin/korvel); this puts in the scratch BBS's own.
struct RecipePlaces {
  std::string DriveC;      // for /srv/bbs
  std::string DoorDir;     // for /srv/bbs/DOORS/NEWS (no trailing slash)
  std::string Installed;   // for /usr/local/bin/korvel
};
std::string MoveRecipe(const std::string& line, const RecipePlaces& places);

// The words of a line as a shell splits them, quotes taken off.
std::vector<std::string> ShellWords(const std::string& line);

}  // namespace korvel::testing
