#pragma once

#include <QAbstractNativeEventFilter>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "viewer/app/channel/binary_messenger.hpp"
#include "viewer/app/channel/method_channel.hpp"
#include "viewer/runner/file_picker.hpp"
#include "viewer/runner/focus_guard.hpp"
#include "viewer/runner/key_capture.hpp"
#include "viewer/runner/window_platform.hpp"

class QAction;
class QMimeData;

namespace quorvex::viewer {

// The viewer's one window. It hosts the App library's root widget and answers the
// application on the desktop_window channel: keyboard capture for the remote canvas (the
// focus guard and the key capture), full screen, the file picker and files dropped on it.
class MainWindow : public QMainWindow, private KeyCaptureDelegate {
  Q_OBJECT

 public:
  using PlatformFactory = std::function<WindowPlatform(QWidget& window)>;

  explicit MainWindow(const PlatformFactory& makePlatform = makeNativeWindowPlatform, QWidget* parent = nullptr);
  // Stops capturing keys, releases the guard without telling the application, answers
  // later calls with null and then lets the application's widgets go.
  ~MainWindow() override;

  channel::BinaryMessenger& messenger() { return messenger_; }
  bool isRemoteCanvasActive() const { return remoteCanvasActive_; }
  bool cmdSpaceTogglesKorean() const { return cmdSpaceTogglesKorean_; }
  const FocusGuard& focusGuard() const { return *focusGuard_; }
  const FilePicker& filePicker() const { return filePicker_; }

 protected:
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // KeyCaptureDelegate
  InterceptionContext interceptionContext() const override;
  void sendToApplication(const QString& method, const QVariant& arguments) override;
  void toggleFullScreen() override;

  void setUpChannel();
  void handleDesktopCall(const channel::MethodCall& call, const channel::MethodReply& reply);
  void setRemoteCanvasActive(const QVariant& arguments);
  void syncFocusGuardState();
  bool acceptsFileDrag(const QMimeData* data) const;

  channel::BinaryMessenger messenger_;
  std::unique_ptr<channel::MethodChannel> desktopChannel_;
  std::unique_ptr<QAbstractNativeEventFilter> keyEventMonitor_;
  bool remoteCanvasActive_ = false;
  bool cmdSpaceTogglesKorean_ = true;
  std::unique_ptr<FocusGuard> focusGuard_;
  QAction* quitAction_ = nullptr;
  KeyCapture keyCapture_{*this};
  FilePicker filePicker_{*this};
  bool reportedFullScreen_ = false;
};

}  // namespace quorvex::viewer
