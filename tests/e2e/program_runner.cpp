/*
 * Starts child programs by fork and exec, with changed environment variables and redirected
 * standard streams. runProgram() feeds the child its input, collects output until the pipe closes,
 * then waits for the exit code. BackgroundProgram uses no pipes: it keeps the pid, and reaped_
 * records that the pid has been waited for and must not be signalled again, since the system may
 * reuse it.
 */
#include "program_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace quorvex::testing {
namespace {

// In the child: apply the environment, wire the standard streams, exec. Never returns.
[[noreturn]] void execChild(const std::string& path, const std::vector<std::string>& arguments,
                            const EnvironmentChanges& environment, int stdinFd, int stdoutFd) {
  for (const auto& [name, value] : environment) {
    // An empty value removes the variable, so a child cannot be given one that is set but empty.
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  const int devNull = ::open("/dev/null", O_RDWR);
  ::dup2(stdinFd >= 0 ? stdinFd : devNull, 0);
  ::dup2(stdoutFd >= 0 ? stdoutFd : devNull, 1);
  ::dup2(devNull, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment, const std::string& input) {
  int in[2];
  int out[2];
  // With close-on-exec the child keeps only the copies dup2 makes; the original ends vanish at
  // exec. A write end left open in the child would keep its own standard input from ever ending.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) execChild(path, arguments, environment, in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    // With SIGPIPE ignored, a child that quits before reading everything makes write fail here
    // instead of ending the test process.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  ProgramRun run;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit gives its own code, or 127 when exec failed; a child ended by a signal gives -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

BackgroundProgram::BackgroundProgram(const std::string& path, const std::vector<std::string>& arguments,
                                     const EnvironmentChanges& environment) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) execChild(path, arguments, environment, -1, -1);
}

void BackgroundProgram::kill() {
  if (!hasExited()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
}

bool BackgroundProgram::hasExited() {
  if (reaped_) return true;
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended.
  reaped_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
  return reaped_;
}

BackgroundProgram::~BackgroundProgram() { kill(); }

}  // namespace quorvex::testing
