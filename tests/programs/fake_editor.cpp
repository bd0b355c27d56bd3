// A full-screen editor for the door's tests. It first tells on its
// standard output where it runs, then copies the files of its current
// directory (the drop file, MSGINF, MSGTMP) into $FAKE_EDITOR_SAVE when
// that is set, then does what MODE says with FILE:
//
//   fake_editor MODE FILE
//     leave    - nothing: the text stays as it was handed over
//     rewrite  - replaces FILE by three new lines, at once (within the same
//                second, and with as many bytes as the door wrote when that
//                is ten lines of "Line NN": an edit only the contents show)
//     type     - asks "TYPE A LINE:" and writes the line typed on its
//                terminal as FILE
//     many     - writes 250 lines "Many NNN"
//     utf8     - writes two lines in UTF-8, as an editor on a UTF-8
//                terminal does: "Caf\u00e9 \u2014 \u201cnews\u201d" and "\u4e2d"
//     remove   - removes FILE
//     wait     - says "WAITING" and reads its terminal until it ends
//
// The first line it writes reads "EDITOR tty=<yes|no> ctty=<yes|no>
// term=<TERM> size=<rows>x<cols> file=<FILE>".
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1], file = argv[2];
  winsize ws{};
  const bool tty = isatty(0) == 1;
  if (tty) ioctl(0, TIOCGWINSZ, &ws);
  const int ctty = open("/dev/tty", O_RDWR | O_NOCTTY);
  const char* term = std::getenv("TERM");
  std::cout << "EDITOR tty=" << (tty ? "yes" : "no") << " ctty=" << (ctty >= 0 ? "yes" : "no")
            << " term=" << (term != nullptr ? term : "") << " size=" << ws.ws_row << "x" << ws.ws_col
            << " file=" << file << "\r\n"
            << std::flush;
  if (const char* save = std::getenv("FAKE_EDITOR_SAVE"); save != nullptr && *save != '\0') {
    std::error_code ec;
    fs::create_directories(save, ec);
    for (const auto& entry : fs::directory_iterator(".", ec))
      fs::copy_file(entry.path(), fs::path(save) / entry.path().filename(), fs::copy_options::overwrite_existing,
                    ec);
    WriteText(std::string(save) + "/cwd", fs::current_path().string());
  }
  if (mode == "rewrite") {
    // 90 bytes, as ten lines of "Line NN" and their line ends.
    std::string third = "New line three";
    third.resize(60, '.');
    WriteText(file, "New line one\r\nNew line two\r\n" + third + "\r\n");
  } else if (mode == "type") {
    std::cout << "TYPE A LINE:" << std::flush;
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    WriteText(file, line + "\r\n");
  } else if (mode == "many") {
    std::string text;
    for (int i = 1; i <= 250; ++i) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "Many %03d\r\n", i);
      text += buf;
    }
    WriteText(file, text);
  } else if (mode == "utf8") {
    WriteText(file, "Caf\u00e9 \u2014 \u201cnews\u201d\r\n\u4e2d\r\n");
  } else if (mode == "remove") {
    fs::remove(file);
  } else if (mode == "wait") {
    std::cout << "WAITING" << std::flush;
    char c;
    while (read(0, &c, 1) > 0) {
    }
  }
  return 0;
}
