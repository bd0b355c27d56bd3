// Runs a program with a caller on a socket pair (descriptor 3,
// KORVEL_COM1=fd:3), drains everything it sends as fast as it can and
// answers every prompt with Enter; prints bytes received and seconds.
//
//   socket_sink_tool PROGRAM ARGS...   (its standard output goes to /dev/null)
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM ARGS...\n", argv[0]);
    return 2;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 3);
    if (fds[0] != 3) close(fds[0]);
    if (fds[1] != 3) close(fds[1]);
    // The console output is not what is measured; keep it out of our report.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    setenv("KORVEL_COM1", "fd:3", 1);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  close(fds[1]);
  std::vector<char> buf(1 << 16);
  long long total = 0;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 1000) < 0) break;
    if (p.revents == 0) {
      // Quiet: the door waits for a key (pause or end prompt).
      if (write(fds[0], "\r", 1) < 0) break;
      continue;
    }
    ssize_t n = read(fds[0], buf.data(), buf.size());
    if (n <= 0) break;
    total += n;
    // A key now and then answers the page pauses without waiting for quiet.
    if (write(fds[0], "\r", 1) < 0) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld %.3f\n", total, seconds);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
