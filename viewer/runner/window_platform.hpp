#pragma once

#include <QAbstractNativeEventFilter>
#include <memory>

#include "common/keyboard/input_source_service.hpp"
#include "viewer/runner/key_capture.hpp"
#include "viewer/runner/keyboard_grab.hpp"
#include "viewer/runner/portal_file_chooser.hpp"

class QWidget;

namespace quorvex::viewer {

// The desktop services the window's focus guard and key capture run on.
struct WindowPlatform {
  std::unique_ptr<KeyboardGrab> keyboardGrab;
  std::unique_ptr<keyboard::InputSourceService> inputSource;
  // Feeds the window system's key events to a key capture; nothing where events cannot be
  // read ahead of the widgets.
  std::function<std::unique_ptr<QAbstractNativeEventFilter>(KeyCapture& capture, QWidget& window)> makeKeyEventFilter;
  // The desktop's file chooser; without it the window shows Qt's own file dialog.
  std::unique_ptr<PortalFileChooser> fileChooser;
};

// X11 (keyboard grab, IBus or XKB input source, xcb key events) when Qt runs on xcb; nothing
// elsewhere (offscreen, for instance): the window then runs without keyboard capture. The
// portal's file chooser on the session bus of a desktop session.
WindowPlatform makeNativeWindowPlatform(QWidget& window);

}  // namespace quorvex::viewer
