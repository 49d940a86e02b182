/*
 * Runs a node script as a child process and trades JSON lines with it over two pipes, with its
 * stderr kept in a temporary file. The constructor forks and waits up to 60 seconds for a first
 * line whose "ready" is true; without it, run() only returns the stored failure. Each run() writes
 * one line and takes the next line from readLine(), which keeps surplus bytes in buffered_. The
 * destructor asks the child to quit, reaps it and removes the stderr file.
 */
#include "tests/e2e/browser_remote.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fixtures/qt_wait.hpp"

namespace quorvex::testing {

BrowserRemote::BrowserRemote(const std::string& relayUrl, const std::map<std::string, std::string>& environment) {
  int in[2];
  int out[2];
  // Close-on-exec drops the child's spare pipe ends at execl, while the copies made by dup2 stay
  // open. Otherwise the child would hold the write end of its own stdin and never see it close.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    failure_ = "no pipes";
    return;
  }
  char stderrTemplate[] = "/tmp/quorvex-browser-stderr-XXXXXX";
  const int stderrFd = mkstemp(stderrTemplate);
  stderrFile_ = stderrTemplate;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    if (stderrFd >= 0) dup2(stderrFd, STDERR_FILENO);
    setenv("QUORVEX_RELAY_URL", relayUrl.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execl(QUORVEX_NODE_EXE, QUORVEX_NODE_EXE, QUORVEX_BROWSER_REMOTE_SCRIPT, static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, reading fromBrowser_ could not report end of file after
  // the child exits.
  close(out[1]);
  if (stderrFd >= 0) close(stderrFd);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (pid_ < 0) {
    failure_ = "fork failed";
    return;
  }
  const auto hello = readLine(std::chrono::seconds(60), {});
  // Parsing with exceptions off turns bad input into a discarded value, which fails the
  // is_object() test below.
  const Json answer = hello ? Json::parse(*hello, nullptr, false) : Json();
  ready_ = answer.is_object() && answer.value("ready", false);
  if (!ready_) {
    std::ifstream err(stderrFile_);
    failure_ = "the browser did not start: " + std::string(std::istreambuf_iterator<char>(err), {});
  }
}

BrowserRemote::~BrowserRemote() {
  if (toBrowser_ >= 0) {
    const std::string quit = "{\"command\":\"quit\"}\n";
    (void)!write(toBrowser_, quit.data(), quit.size());
    close(toBrowser_);
  }
  if (pid_ > 0) {
    // The browser closes on its own; one that hangs is ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(20'000);
    }
  }
  if (fromBrowser_ >= 0) close(fromBrowser_);
  if (!stderrFile_.empty()) unlink(stderrFile_.c_str());
}

std::optional<std::string> BrowserRemote::readLine(std::chrono::milliseconds timeout,
                                                   const std::function<void()>& meanwhile) {
  std::optional<std::string> line;
  bool ended = false;
  const auto take = [&] {
    const auto newline = buffered_.find('\n');
    if (newline == std::string::npos) return false;
    line = buffered_.substr(0, newline);
    buffered_.erase(0, newline + 1);
    return true;
  };
  // An earlier read may have brought in several lines, so the buffer is checked before waiting on
  // a pipe that may stay silent.
  if (take()) return line;
  waitUntil(
      [&] {
        if (meanwhile) meanwhile();
        pollfd ready{fromBrowser_, POLLIN, 0};
        if (poll(&ready, 1, 5) <= 0) return false;
        char chunk[65536];
        const ssize_t got = read(fromBrowser_, chunk, sizeof chunk);
        if (got <= 0) {
          // End of file or a real error ends the wait early with no line set; an interrupted read
          // is tried again.
          ended = got == 0 || errno != EINTR;
          return ended;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
        return take();
      },
      timeout);
  return line;
}

BrowserRemote::Json BrowserRemote::run(const Json& command, std::chrono::milliseconds timeout,
                                       const std::function<void()>& meanwhile) {
  if (!ready_) return Json{{"ok", false}, {"error", failure_}};
  const std::string text = command.dump() + "\n";
  if (write(toBrowser_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return Json{{"ok", false}, {"error", "the browser is gone"}};
  }
  const auto line = readLine(timeout, meanwhile);
  if (!line) return Json{{"ok", false}, {"error", "no answer in time to " + command.dump()}};
  Json answer = Json::parse(*line, nullptr, false);
  // Valid JSON that is not an object, such as 42, is refused too, so callers can use value() on
  // whatever comes back.
  if (!answer.is_object()) return Json{{"ok", false}, {"error", "unreadable answer: " + *line}};
  return answer;
}

}  // namespace quorvex::testing
