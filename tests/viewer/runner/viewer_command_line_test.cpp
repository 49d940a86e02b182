/*
 * Checks what the viewer decides from its arguments and environment before Qt starts. One table
 * covers which options are accepted, which ask for help and which yield an error. The other covers
 * whether a display can be opened, with the environment and the X server replaced by lambdas, so
 * no case depends on the machine it runs on.
 */
#include <gtest/gtest.h>

#include <map>

#include "viewer/runner/viewer_command_line.hpp"

namespace quorvex::viewer {
namespace {

TEST(ViewerCommandLine, HelpUnknownOptionsAndQtWindowOptions) {
  using Args = std::vector<std::string>;
  struct Case {
    Args arguments;
    bool help;
    std::optional<std::string> error;
  };
  // Help and error are independent: "stray" is reported and the --help behind it is still seen. Of
  // several unknown options the first is named, and case counts, so "--Help" is unknown. "-style"
  // fails because it is the last argument and its value is missing.
  const Case kCases[] = {
      {{}, false, std::nullopt},
      {{"--help"}, true, std::nullopt},
      {{"-h"}, true, std::nullopt},
      {{"-platform", "offscreen", "-display", ":3", "-reverse"}, false, std::nullopt},
      // A Qt option's value is never taken for an option of ours.
      {{"-qwindowtitle", "--help"}, false, std::nullopt},
      {{"-style"}, false, "option -style needs a value"},
      {{"--relay"}, false, "unknown option '--relay'"},
      {{"stray", "--help"}, true, "unknown option 'stray'"},
      {{"--Help", "--bogus"}, false, "unknown option '--Help'"},
  };
  for (const auto& c : kCases) {
    const ViewerCommandLineCheck check = checkViewerCommandLine(c.arguments);
    // front() on an empty vector is undefined, and the first case has no arguments.
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(check.help, c.help) << what;
    EXPECT_EQ(check.error, c.error) << what;
  }
}

TEST(ViewerCommandLine, NoDisplayIsSaidInWordsBeforeQtWouldAbort) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Environment environment;
    std::vector<std::string> arguments;
    std::optional<std::string> problem;
  };
  const std::string kNoDisplay =
      "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); start Quorvex from a desktop "
      "session";
  const std::string kSilent = "cannot open the X display \":9\"; check that it runs and that this user may use it";
  // The platform is settled first, with -platform ahead of QT_QPA_PLATFORM, and that decides which
  // display matters. Forcing xcb makes WAYLAND_DISPLAY irrelevant, and forcing wayland does the
  // same to DISPLAY. In "xcb:nograb" the part behind the colon is an option, not part of the name.
  const Case kCases[] = {
      {"nothing set", {}, {}, kNoDisplay},
      {"empty DISPLAY", {{"DISPLAY", ""}}, {}, kNoDisplay},
      {"answering X display", {{"DISPLAY", ":1"}}, {}, std::nullopt},
      {"silent X display", {{"DISPLAY", ":9"}}, {}, kSilent},
      {"-display wins over DISPLAY", {{"DISPLAY", ":1"}}, {"-display", ":9"}, kSilent},
      {"Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, std::nullopt},
      {"Wayland asked for, none there",
       {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":1"}},
       {},
       "no Wayland display to open the window on (WAYLAND_DISPLAY is not set); start Quorvex from a desktop session"},
      {"xcb asked for in a Wayland session", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {},
       kNoDisplay},
      {"offscreen needs nothing", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, std::nullopt},
      {"-platform wins over the variable", {{"QT_QPA_PLATFORM", "xcb"}}, {"-platform", "offscreen"}, std::nullopt},
      {"platform with options", {{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":1"}}, {}, std::nullopt},
  };
  // Stands in for trying the X server: ":1" answers and ":9" stays silent.
  const auto x11Answers = [](const std::string& name) { return name == ":1"; };
  for (const auto& c : kCases) {
    const auto environment = [&c](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      // Unset is reported as no value, which keeps it apart from the DISPLAY that is set but
      // empty; both must end in the same message.
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(missingDisplayProblem(environment, x11Answers, c.arguments), c.problem) << c.what;
  }
}

}  // namespace
}  // namespace quorvex::viewer
