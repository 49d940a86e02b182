#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quorvex::testing {

// Environment changes for a child: a value sets the variable, an empty optional removes it.
using EnvironmentChanges = std::map<std::string, std::string>;

struct ProgramRun {
  int exitCode = -1;
  std::string out;
};

// Runs a program to its end with `input` on standard input; standard error is discarded.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment, const std::string& input = "");

// A program left running in the background; killed and reaped on destruction.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& path, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& environment);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t pid() const { return pid_; }
  void kill();
  // True once it has ended (reaps it).
  bool hasExited();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace quorvex::testing
