// Files the door makes for a program it runs (drop files, the editor's work
// files, the swap file): never through a symbolic link, readable by the
// door's user only, and taken away again at any end of the program.
#pragma once
#include <string>
#include <string_view>

namespace korvel::platform {

// Creates (or, unless `exclusive`, empties) the file at a Linux path for
// writing, refusing a symbolic link in its place. The descriptor, or -1
// with errno set.
int CreatePrivateFile(const std::string& hostPath, bool exclusive);
// Writes all bytes; false on a failed write.
bool WriteAllBytes(int fd, std::string_view bytes);

// A new directory of the door's user only, under a name nobody can guess
// ("<base>/<prefix>XXXXXX"); its Linux path, or empty (errno set).
std::string MakePrivateDirectory(const std::string& baseDir, std::string_view prefix);
// Removes a file or a directory with everything in it (links are removed,
// never followed).
void RemoveTree(const std::string& hostPath);

// A path removed by the exit chain should the program end while it exists;
// Forget takes it off again (after it was removed in the ordinary way).
void RemoveAtExit(const std::string& hostPath);
void ForgetAtExit(const std::string& hostPath);

// A directory that anybody may write to: a name made there can be taken
// by somebody else first.
bool WorldWritable(const std::string& hostDir);

}  // namespace korvel::platform
