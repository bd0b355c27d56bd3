/*
 * Loads a local page in a headless Chromium and returns the string value of a script expression
 * together with a PNG of the whole page. ShowInChromium finds the program on PATH, and Browser
 * starts it and exchanges DevTools messages with it over two pipes. Requests go out one at a time;
 * events that arrive while a reply is awaited are queued for WaitEvent. A step that fails puts its
 * reason in the view's Error and ends the run.
 */
#include "support/headless_chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "support/json_value.h"

namespace korvel::testing {

namespace {

// Generous: a loaded machine starts a browser slowly.
constexpr int kBrowserWaitMs = 90000;

// The steady clock keeps the deadlines right when the wall clock is set during a run.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;  // padding
    // Only the low `count` bits are still pending; older ones shift out of the top harmlessly. For
    // "TW" the values 19 and 22 give 1238 with 12 bits, and 1238 >> 4 is 77, the letter M, leaving
    // 4 bits for the next character.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::string FileUrl(const std::string& path) {
  std::string url = "file://";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      url.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      url += buf;
    }
  }
  return url;
}

std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty entry between two colons stands for the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// One browser run, spoken to over its DevTools pipe: requests and replies
// are JSON texts, each ended by a NUL byte.
class Browser {
 public:
  ~Browser() { Stop(); }

  bool Start(const std::string& exe, const std::string& scratchDir, std::string& error) {
    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) {
      error = "pipe failed";
      return false;
    }
    const std::string profile = scratchDir + "/chromium-profile";
    // A fresh profile keeps settings, cache and locks of an earlier run in the same scratch
    // directory out of this one.
    std::filesystem::remove_all(profile);
    std::filesystem::create_directories(profile);
    std::vector<std::string> args = {exe,
                                      "--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--hide-scrollbars",
                                      "--window-size=1024,768",
                                      "--user-data-dir=" + profile,
                                      "--remote-debugging-pipe"};
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    // These pointers refer into args, which must not change from here on. The array and the log
    // path are built before the fork, so the child has little left to do but system calls.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = scratchDir + "/chromium.log";

    // Parent and child both set the process group, so it exists whichever of them runs first. Stop
    // relies on it when it signals -pid_.
    pid_ = ::fork();
    if (pid_ < 0) {
      error = "fork failed";
      return false;
    }
    if (pid_ == 0) {
      ::setpgid(0, 0);  // the browser's helper processes end with it
      // Chromium reads requests on descriptor 3 and writes replies on 4. The pipe ends may
      // themselves be 3 or 4, so they are first copied to 10 or above, where neither dup2 can
      // overwrite the other's source. The copies also lack the close-on-exec flag that pipe2 set.
      const int in = ::fcntl(toBrowser[0], F_DUPFD, 10), out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
      ::dup2(in, 3);
      ::dup2(out, 4);
      const int null = ::open("/dev/null", O_RDONLY);
      const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(null, 0);
      ::dup2(logFd, 1);
      ::dup2(logFd, 2);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    // The parent has closed its copies of the child's ends, so a read here reports end of file
    // once no browser process holds the writing end.
    toFd_ = toBrowser[1];
    fromFd_ = fromBrowser[0];
    // One deadline covers the whole conversation: every Call and WaitEvent draws on the same 90
    // seconds.
    deadline_ = NowMs() + kBrowserWaitMs;
    return true;
  }

  // Sends a request and waits for its reply; null on timeout or a closed pipe.
  std::optional<Json> Call(const std::string& method, const std::string& params = "{}",
                           const std::string& session = "") {
    const int id = ++lastId_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonQuote(method) +
                          ",\"params\":" + params;
    if (!session.empty()) message += ",\"sessionId\":" + JsonQuote(session);
    message += "}";
    message.push_back('\0');
    if (!WriteAll(message)) return std::nullopt;
    // Reads until the reply with this id comes. Events are kept, because the page's load event may
    // arrive before the reply to the navigation that caused it; a reply with another id is
    // dropped.
    while (true) {
      std::optional<Json> m = Next();
      if (!m) return std::nullopt;
      const Json* got = m->Get("id");
      if (got != nullptr && got->kind == Json::Number && static_cast<int>(got->number) == id) return m;
      if (m->Get("method") != nullptr) events_.push_back(std::move(*m));
    }
  }

  // Waits for an event of the method, one that came already included.
  bool WaitEvent(const std::string& method) {
    while (true) {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        const Json* m = it->Get("method");
        if (m != nullptr && m->text == method) {
          // Taken out of the queue, so one event satisfies one wait.
          events_.erase(it);
          return true;
        }
      }
      std::optional<Json> m = Next();
      if (!m) return false;
      if (m->Get("method") != nullptr) events_.push_back(std::move(*m));
    }
  }

  void Stop() {
    // Stop may be called again: pid_ is -1 before a start and after a stop.
    if (pid_ <= 0) return;
    if (toFd_ >= 0) {
      Call("Browser.close");
      ::close(toFd_);
      toFd_ = -1;
    }
    // The browser ends by itself after Browser.close; a browser that does
    // not within the wait is ended, with its helpers.
    const int64_t until = NowMs() + 20000;
    int status = 0;
    // The pipe is drained while waiting, so that a browser with output left does not block on a
    // full pipe. The 100 ms poll also paces the checks for its end.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (NowMs() > until) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      pollfd p{fromFd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char sink[4096];
        if (::read(fromFd_, sink, sizeof sink) <= 0) {
          // The pipe is closed; the process is about to end.
          ::waitpid(pid_, &status, 0);
          break;
        }
      }
    }
    if (fromFd_ >= 0) ::close(fromFd_);
    fromFd_ = -1;
    pid_ = -1;
  }

 private:
  // A pipe may take only part of a long message, so writing resumes where it left off.
  bool WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(toFd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  std::optional<Json> Next() {
    while (true) {
      // One read may bring several messages or only part of one. Whatever follows the first NUL
      // stays in buffer_ for the next turn or call, and a message without its NUL waits for more
      // bytes.
      const size_t nul = buffer_.find('\0');
      if (nul != std::string::npos) {
        std::optional<Json> m = ParseJson(std::string_view(buffer_).substr(0, nul));
        buffer_.erase(0, nul + 1);
        if (m) return m;
        continue;  // not a message this reader understands
      }
      // Worked out anew each turn, so interrupted polls and partial messages don't extend the
      // wait.
      const int64_t left = deadline_ - NowMs();
      if (left <= 0) return std::nullopt;
      pollfd p{fromFd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = ::read(fromFd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int toFd_ = -1, fromFd_ = -1;
  int lastId_ = 0;
  int64_t deadline_ = 0;
  std::string buffer_;
  std::deque<Json> events_;
};

// Distinguishes no reply, a reply carrying the browser's own error message, and a reply that lacks
// the field the caller looked for.
std::string ErrorText(const std::optional<Json>& reply, const char* what) {
  if (!reply) return std::string(what) + ": no reply from the browser in time";
  if (const Json* e = reply->At({"error", "message"})) return std::string(what) + ": " + e->text;
  return std::string(what) + ": reply without the expected result";
}

}  // namespace

BrowserView ShowInChromium(const std::string& htmlPath, const std::string& scratchDir, const std::string& expression) {
  BrowserView view;
  const std::string exe = FindOnPath("chromium");
  if (exe.empty()) {
    view.Error = "chromium is not on PATH (scripts/install-deps.sh installs Debian's package)";
    return view;
  }
  // Set before the start, so a browser that is installed but fails shows as available with an
  // Error.
  view.Available = true;
  Browser browser;
  // From here on each return runs Browser's destructor, which closes the browser.
  if (!browser.Start(exe, scratchDir, view.Error)) return view;

  std::optional<Json> r = browser.Call("Target.createTarget", "{\"url\":\"about:blank\"}");
  const Json* target = r ? r->At({"result", "targetId"}) : nullptr;
  if (target == nullptr) return view.Error = ErrorText(r, "Target.createTarget"), view;
  r = browser.Call("Target.attachToTarget", "{\"targetId\":" + JsonQuote(target->text) + ",\"flatten\":true}");
  const Json* sessionId = r ? r->At({"result", "sessionId"}) : nullptr;
  if (sessionId == nullptr) return view.Error = ErrorText(r, "Target.attachToTarget"), view;
  // Copied, because sessionId points into r, which the next reply replaces.
  const std::string session = sessionId->text;

  // Page events are sent only once the domain is enabled, so this comes before the navigation
  // whose load event is awaited.
  r = browser.Call("Page.enable", "{}", session);
  if (!r || r->Get("error") != nullptr) return view.Error = ErrorText(r, "Page.enable"), view;
  r = browser.Call("Page.navigate", "{\"url\":" + JsonQuote(FileUrl(htmlPath)) + "}", session);
  // A page that can't be loaded still gets a normal reply, with the reason in result.errorText, so
  // that field is checked besides the error.
  if (!r || r->Get("error") != nullptr || r->At({"result", "errorText"}) != nullptr)
    return view.Error = ErrorText(r, "Page.navigate"), view;
  if (!browser.WaitEvent("Page.loadEventFired")) return view.Error = "the page did not finish loading", view;

  r = browser.Call("Runtime.evaluate", "{\"expression\":" + JsonQuote(expression) + ",\"returnByValue\":true}",
                   session);
  const Json* text = r ? r->At({"result", "result", "value"}) : nullptr;
  // The expression has to give a string; a number or an object ends the run with an Error.
  if (text == nullptr || text->kind != Json::String) return view.Error = ErrorText(r, "Runtime.evaluate"), view;
  view.Text = text->text;

  r = browser.Call("Page.getLayoutMetrics", "{}", session);
  const Json* width = r ? r->At({"result", "cssContentSize", "width"}) : nullptr;
  const Json* height = r ? r->At({"result", "cssContentSize", "height"}) : nullptr;
  if (width == nullptr || height == nullptr) return view.Error = ErrorText(r, "Page.getLayoutMetrics"), view;
  // The clip spans the measured content size, so a page taller than the 768-pixel window is
  // captured down to its end.
  r = browser.Call("Page.captureScreenshot",
                   "{\"format\":\"png\",\"captureBeyondViewport\":true,\"clip\":{\"x\":0,\"y\":0,\"width\":" +
                       std::to_string(width->number) + ",\"height\":" + std::to_string(height->number) +
                       ",\"scale\":1}}",
                   session);
  const Json* data = r ? r->At({"result", "data"}) : nullptr;
  if (data == nullptr) return view.Error = ErrorText(r, "Page.captureScreenshot"), view;
  view.Png = Base64Decode(data->text);
  return view;
}

}  // namespace korvel::testing
