#pragma once

class QWidget;

namespace quorvex::viewer {

namespace channel {
class BinaryMessenger;
}

// The application's whole content for the native window: the one entry point the window
// runner knows. The window owns the messenger; the application reaches the window through
// channels on its Application side (the desktop_window channel through DesktopWindowBridge).
// Which screen the root shows first is the application's business.
QWidget* createAppRootWidget(channel::BinaryMessenger& messenger, QWidget* parent);

}  // namespace quorvex::viewer
