// A child program the door lends its caller's line to, as a file transfer
// or an editor would be: it reads one line from the descriptor it is given
// with plain blocking reads, then writes back what it found.
//
//   line_borrower FD
//
// It writes "flags=<blocking|nonblocking>,<async|noasync> owner=<pid:N|pgrp:N>
// terminal=<canonical|raw|none> line=<text>" and CR LF to the descriptor, and
// exits 0; 1 when the line could not be read or written (as a program that
// finds O_NONBLOCK on its line fails with EAGAIN).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = std::atoi(argv[1]);
  const int flags = fcntl(fd, F_GETFL);
  f_owner_ex owner{};
  fcntl(fd, F_GETOWN_EX, &owner);
  termios t{};
  const char* terminal = "none";
  if (tcgetattr(fd, &t) == 0) terminal = (t.c_lflag & ICANON) != 0 ? "canonical" : "raw";
  std::string status = std::string("flags=") + ((flags & O_NONBLOCK) != 0 ? "nonblocking" : "blocking") + "," +
                       ((flags & O_ASYNC) != 0 ? "async" : "noasync") + " owner=" +
                       (owner.type == F_OWNER_PGRP ? "pgrp:" : "pid:") + std::to_string(owner.pid) +
                       " terminal=" + terminal + " line=";
  // One byte at a time, blocking, up to the line's end.
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n != 1) return 1;
    if (c == '\n' || c == '\r') break;
    line.push_back(c);
  }
  status += line + "\r\n";
  for (size_t done = 0; done < status.size();) {
    const ssize_t n = write(fd, status.data() + done, status.size() - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  return 0;
}
