/*
 * Answers display queries and opens capture streams by asking the X server afresh on each call, so
 * nothing but the display name is kept in between. The monitor list and the main display's id come
 * from the same reader, which lets an id from one call be looked up in the other's list. Starting
 * a stream clips the wanted rectangle to the screen, then hands the connection over to the stream;
 * the queries close theirs when they return.
 */
#include "x11_screen_capture_service.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "host/capture/platform/x11_capture_stream.hpp"
#include "host/capture/platform/x11_error_trap.hpp"

namespace quorvex::host {
namespace {

constexpr std::string_view kDomain = "X11ScreenCapture";

Error captureError(int code, std::string description) { return Error{std::string(kDomain), code, std::move(description)}; }

// The trap goes in before the connection opens, so no later X error can reach Xlib's default
// handler. Without a name, Xlib takes the display from the DISPLAY environment variable. The
// result is null when the display cannot be opened, and callers must test it.
DisplayConnection openDisplay(const std::optional<std::string>& name) {
  installX11ErrorTrap();
  return DisplayConnection(XOpenDisplay(name ? name->c_str() : nullptr));
}

struct Monitors {
  std::vector<CaptureDisplay> displays;
  std::uint32_t mainID = X11ScreenCaptureService::kWholeScreenDisplayID;
};

Monitors readMonitors(Display* display) {
  Monitors result;
  const Window root = DefaultRootWindow(display);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Monitor objects came with RandR 1.5: version 1.4 goes to the fallback below, 1.5 and 2.0 pass.
  // The version is asked for only once the extension is known to exist.
  if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; i < count; ++i) {
      const auto& monitor = monitors[i];
      result.displays.push_back({static_cast<std::uint32_t>(monitor.name),
                                 {double(monitor.x), double(monitor.y), double(monitor.width), double(monitor.height)}});
    }
    // With no monitors the search range is empty, and the count test keeps monitors[0] from being
    // read. Without a primary monitor the first one is the main display.
    const auto primary = std::find_if(monitors, monitors + count, [](const XRRMonitorInfo& m) { return m.primary; });
    if (count > 0) result.mainID = static_cast<std::uint32_t>(primary != monitors + count ? primary->name : monitors[0].name);
    if (monitors != nullptr) XRRFreeMonitors(monitors);
  }
  // Covers a missing or older RandR as well as an empty list, so the result has at least one
  // display and mainID names one of them.
  if (result.displays.empty()) {
    const int screen = DefaultScreen(display);
    result.displays.push_back({X11ScreenCaptureService::kWholeScreenDisplayID,
                               {0, 0, double(DisplayWidth(display, screen)), double(DisplayHeight(display, screen))}});
    result.mainID = X11ScreenCaptureService::kWholeScreenDisplayID;
  }
  return result;
}

}  // namespace

X11ScreenCaptureService::X11ScreenCaptureService(std::optional<std::string> displayName)
    : displayName_(std::move(displayName)) {}

Result<std::vector<CaptureDisplay>> X11ScreenCaptureService::listDisplays() {
  auto display = openDisplay(displayName_);
  if (!display) return captureError(1, "X 디스플레이를 열 수 없습니다.");
  return readMonitors(display.get()).displays;
}

// There is no error to return here, so a display that cannot be opened yields the whole-screen id.
std::uint32_t X11ScreenCaptureService::mainDisplayID() {
  auto display = openDisplay(displayName_);
  if (!display) return kWholeScreenDisplayID;
  return readMonitors(display.get()).mainID;
}

Result<std::unique_ptr<CaptureStream>> X11ScreenCaptureService::startStream(const CaptureStreamConfig& config,
                                                                             CaptureStreamHandlers handlers) {
  auto display = openDisplay(displayName_);
  if (!display) return captureError(1, "X 디스플레이를 열 수 없습니다.");
  // Ownership stays with display until the last line moves it into the stream; an early return
  // closes the connection.
  Display* connection = display.get();
  if (!XShmQueryExtension(connection)) return captureError(2, "X 서버에 MIT-SHM 확장이 없습니다.");

  const int screen = DefaultScreen(connection);
  // Only the part of the display that lies on the screen can be read.
  const int x = std::clamp(static_cast<int>(config.sourceRect.x), 0, DisplayWidth(connection, screen));
  const int y = std::clamp(static_cast<int>(config.sourceRect.y), 0, DisplayHeight(connection, screen));
  // The size is limited to what remains right of and below the clamped origin. On a 1920-wide
  // screen, x 1280 with width 1280 leaves 640; x 1920 leaves 0, which is refused below.
  const int width = std::min(static_cast<int>(config.sourceRect.width), DisplayWidth(connection, screen) - x);
  const int height = std::min(static_cast<int>(config.sourceRect.height), DisplayHeight(connection, screen) - y);
  if (width <= 0 || height <= 0) return captureError(3, "캡처할 모니터가 화면 밖에 있습니다.");

  return X11CaptureStream::start(std::move(display), config, std::move(handlers), webrtc::FrameRect{x, y, width, height});
}

}  // namespace quorvex::host
