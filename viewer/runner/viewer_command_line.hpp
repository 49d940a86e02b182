#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::viewer {

// What the viewer's command line says before any window exists: a request for the usage
// text, or the first argument it does not know (the one-line error). Qt's own window
// options (-platform, -display, -style, ...) pass through to the toolkit.
struct ViewerCommandLineCheck {
  bool help = false;
  std::optional<std::string> error;
};
ViewerCommandLineCheck checkViewerCommandLine(const std::vector<std::string>& arguments);

// The text "--help" prints.
std::string viewerUsageText();

// Why no window can open here, said in words, or nothing when one can: no display named
// for the windowing system Qt will use, or an X display that does not answer.
// `environment` answers a variable's value; `x11Answers` tries to reach an X display by name.
std::optional<std::string> missingDisplayProblem(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::function<bool(const std::string&)>& x11Answers, const std::vector<std::string>& arguments);

// Tries to open the X display `name` and closes it again.
bool x11DisplayAnswers(const std::string& name);

}  // namespace quorvex::viewer
