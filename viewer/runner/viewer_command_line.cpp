/*
 * Checks the arguments and the display before a window is opened. checkViewerCommandLine walks the
 * arguments once and fills help and error independently. missingDisplayProblem derives the
 * windowing system from the options first and the environment second, then returns a text for the
 * user or nothing. It gets the environment and the X probe as functions, so it can run without a
 * real display; x11DisplayAnswers fits as that probe.
 */
#include "viewer_command_line.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvex::viewer {
namespace {

// Qt's generic window options: those with a value, then those without.
constexpr std::array<std::string_view, 8> kQtOptionsWithValue = {
    "-platform", "-platformtheme", "-display", "-style", "-stylesheet", "-qwindowgeometry", "-qwindowtitle", "-session"};
constexpr std::array<std::string_view, 1> kQtFlags = {"-reverse"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, const std::string& argument) {
  return std::find(list.begin(), list.end(), argument) != list.end();
}

// The first match wins. The loop stops one short of the end, so an option standing last yields
// nothing.
std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, std::string_view option) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == option) return arguments[i + 1];
  }
  return std::nullopt;
}

}  // namespace

// The list must come without the program's name, which would be reported as an unknown option.
ViewerCommandLineCheck checkViewerCommandLine(const std::vector<std::string>& arguments) {
  ViewerCommandLineCheck check;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      check.help = true;
    } else if (among(kQtOptionsWithValue, argument)) {
      // Only the first error is kept. The step after it skips the value, so in "-style --help" the
      // second word does not ask for help.
      if (i + 1 >= arguments.size() && !check.error) check.error = "option " + argument + " needs a value";
      ++i;
    } else if (!among(kQtFlags, argument) && !check.error) {
      check.error = "unknown option '" + argument + "'";
    }
  }
  return check;
}

std::string viewerUsageText() {
  return "Usage: Quorvex [-h|--help] [Qt window options such as -platform NAME or -display :N]\n"
         "Opens the Quorvex window: sign in, see and drive your own computers, or let this\n"
         "computer be reached (\"이 컴퓨터 원격 허용\", through QuorvexHost).\n"
         "\n"
         "The relay is chosen on the sign-in screen (kept once it answers); until then the one\n"
         "named in /etc/quorvex/relay-url, else http://127.0.0.1:8787.\n"
         "QUORVEX_RELAY_URL, QUORVEX_SIGNALING_URL and QUORVEX_STUN_URLS, when set, win over it.\n"
         "See Quorvex(1).\n";
}

std::optional<std::string> missingDisplayProblem(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::function<bool(const std::string&)>& x11Answers, const std::vector<std::string>& arguments) {
  // A variable set to an empty text counts as not set.
  const auto nonEmpty = [&environment](const char* name) -> std::optional<std::string> {
    auto value = environment(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  std::string platform = valueAfter(arguments, "-platform").value_or(nonEmpty("QT_QPA_PLATFORM").value_or(""));
  // Drops plugin parameters: "xcb:name" becomes "xcb". Without a colon, find gives npos and the
  // whole name stays.
  platform = platform.substr(0, platform.find(':'));
  // Offscreen and the like need nothing; Wayland is reached through its own socket.
  if (!platform.empty() && platform != "xcb" && platform.rfind("wayland", 0) != 0) return std::nullopt;
  const auto display = valueAfter(arguments, "-display").has_value() ? valueAfter(arguments, "-display")
                                                                     : nonEmpty("DISPLAY");
  const auto wayland = nonEmpty("WAYLAND_DISPLAY");
  // rfind from position 0 is a prefix test, so "wayland-egl" counts too.
  if (platform.rfind("wayland", 0) == 0) {
    if (wayland) return std::nullopt;
    return std::string("no Wayland display to open the window on (WAYLAND_DISPLAY is not set); "
                       "start Quorvex from a desktop session");
  }
  // With no platform named, a Wayland display is enough and X is not probed. When xcb is named,
  // WAYLAND_DISPLAY does not help and the X display must answer.
  if (platform.empty() && wayland) return std::nullopt;
  if (!display) {
    return std::string("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                       "start Quorvex from a desktop session");
  }
  if (!x11Answers(*display)) {
    return "cannot open the X display \"" + *display + "\"; check that it runs and that this user may use it";
  }
  return std::nullopt;
}

// Makes a full connection, so a server that refuses this user counts as not answering, just like
// one that is absent.
bool x11DisplayAnswers(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace quorvex::viewer
