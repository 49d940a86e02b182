/*
 * Picks the desktop services for a window by the Qt platform in use. The file chooser is set
 * before the xcb check, so it survives the early return; on other platforms the keyboard members
 * stay empty and must be tested before use.
 */
#include "viewer/runner/window_platform.hpp"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QWidget>

#include "common/keyboard/platform/input_source_service_factory.hpp"
#include "viewer/runner/platform/x11_key_event_filter.hpp"
#include "viewer/runner/platform/x11_keyboard_grab.hpp"

namespace quorvex::viewer {

WindowPlatform makeNativeWindowPlatform(QWidget& window) {
  WindowPlatform platform;
  // A desktop session names its bus; without one no bus is started just to look for a portal.
  if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
      qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
    platform.fileChooser = std::make_unique<PortalFileChooser>(QDBusConnection::sessionBus());
  }
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return platform;
  platform.keyboardGrab = std::make_unique<X11KeyboardGrab>(window);
  platform.inputSource = keyboard::makeInputSourceService();
  // The filter may be built later, once a capture exists; capture must outlive it, as it is held
  // by reference.
  platform.makeKeyEventFilter = [](KeyCapture& capture, QWidget& target) {
    return std::make_unique<X11KeyEventFilter>(capture, target);
  };
  return platform;
}

}  // namespace quorvex::viewer
