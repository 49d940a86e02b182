#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

#include "viewer/app/channel/binary_messenger.hpp"
#include "viewer/app/channel/method_channel.hpp"
#include "viewer/app/screens/session/native_desktop_key_event.hpp"

namespace quorvex::viewer {

// The application's end of the desktop_window channel to the native window. A session
// screen owns one, attaches it while it exists and listens to its signals:
//
//   nativeKeyEvent      a key captured while the remote canvas has the keyboard
//   localImeIntercepted the user asked to switch the input language (Korean/English key,
//                       Control+Space, Caps Lock, Super+Space by default, or the local
//                       input source turning Korean); switch the remote one instead
//   triggerSpotlight    the remote search shortcut
//   filesDropped        absolute paths of files dropped on the window (never empty)
//   dragHover           files are dragged over the window (true) or left (false)
//   windowBlur          the keyboard capture ended because focus left; release held keys
//   fullScreenChanged   the window finished entering (true) or leaving (false) full screen
//
// Signals are emitted only while attached. Calls never throw; when the window is missing or
// fails, results read false or empty. Results arrive on the event loop, only while the
// bridge lives.
class DesktopWindowBridge : public QObject {
  Q_OBJECT

 public:
  explicit DesktopWindowBridge(channel::BinaryMessenger& messenger, QObject* parent = nullptr);
  // Detaches when still attached, so keyboard capture never outlives its owner.
  ~DesktopWindowBridge() override;

  // Starts hearing the window's calls (replacing any other bridge's hearing).
  void attach();
  // Stops hearing them and tells the window that the canvas is inactive.
  void detach();
  bool isAttached() const { return attached_; }

  // Whether the window should capture the keyboard for the remote canvas, and whether
  // Super+Space (Command+Space) switches the remote language rather than opening its search.
  void setRemoteCanvasActive(bool active, bool cmdSpaceTogglesKorean = true);
  // The window's full-screen state; false on any failure.
  void isFullScreen(std::function<void(bool fullScreen)> done);
  // Asks for the toggle; answers the state being entered (false on any failure). The change
  // itself is announced by fullScreenChanged.
  void toggleFullScreen(std::function<void(bool enteringFullScreen)> done);
  // Shows the file picker on the window; the chosen paths, empty when cancelled or failed.
  void pickFiles(std::function<void(QStringList paths)> done);

 signals:
  void nativeKeyEvent(const quorvex::viewer::NativeDesktopKeyEvent& event);
  void localImeIntercepted();
  void triggerSpotlight();
  void filesDropped(const QStringList& paths);
  void dragHover(bool hovering);
  void windowBlur();
  void fullScreenChanged(bool fullScreen);

 private:
  void handleWindowCall(const channel::MethodCall& call);

  channel::MethodChannel channel_;
  bool attached_ = false;
};

}  // namespace quorvex::viewer
