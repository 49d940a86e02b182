#pragma once

#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>

#include "viewer/app/channel/binary_messenger.hpp"
#include "viewer/app/screens/session/desktop_window_bridge.hpp"
#include "viewer/app/screens/session/remote_session_view_model.hpp"
#include "viewer/app/services/remote_api_client.hpp"
#include "viewer/app/services/remote_host_device.hpp"

class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace quorvex::viewer {

class ConnectionProgressCard;
class PinEntryPanel;
class RemoteCanvasWidget;
class RemoteTextBar;
class SessionToolbar;
class ToastOverlay;

// The full-window screen of one remote session. The session itself (handshake, PIN,
// services) is its RemoteSessionViewModel; this widget only draws it and passes the user's
// actions on. It starts the session when created and leaves by emitting `left`: whoever
// showed it then removes it and shows the message, if any, as a notice.
class RemoteSessionScreen : public QWidget {
  Q_OBJECT

 public:
  // A real session through the client's relay connection, over WebRTC, with the system
  // clipboard; `messenger` carries the desktop_window channel to the native window, when the
  // screen runs in one.
  RemoteSessionScreen(RemoteApiClient& client, RemoteHostDevice host, SessionApproval approval,
                      channel::BinaryMessenger* messenger = nullptr, QWidget* parent = nullptr);
  // A session made of any parts; it is started here. `bridge`, when given, is attached for
  // the screen's life and its window events go to the session.
  explicit RemoteSessionScreen(std::unique_ptr<RemoteSessionViewModel> session, DesktopWindowBridge* bridge = nullptr,
                               QWidget* parent = nullptr);
  ~RemoteSessionScreen() override;

  RemoteSessionViewModel& session() { return *session_; }
  RemoteCanvasWidget& canvas() { return *canvas_; }
  SessionToolbar& toolbar() { return *toolbar_; }
  RemoteTextBar& textBar() { return *textBar_; }

  // The full-screen toolbar's slide, and how far out of view it goes (its height's share).
  static constexpr int kToolbarSlideMs = 180;
  static constexpr double kToolbarHiddenShare = 1.05;

 signals:
  void left(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void attachBridge();
  void connectCanvas();
  // Everything; each part's report redraws only what shows it.
  void render();
  void renderToolbar();
  void renderPermissionStrip();
  // The progress card, or the PIN entry, until the session is unlocked.
  void renderConnecting();
  void renderCursor();
  void renderTextBar();
  void renderDropHint();
  QString hostName() const;
  void placeOverlays();
  void placeToolbar();

  // Parts of a real session that the view model borrows; they outlive it.
  std::unique_ptr<SessionServices> services_;
  std::unique_ptr<LocalClipboard> clipboard_;
  std::unique_ptr<DesktopWindowBridge> ownBridge_;
  std::unique_ptr<SessionWindowPort> windowPort_;
  DesktopWindowBridge* bridge_ = nullptr;
  std::unique_ptr<RemoteSessionViewModel> session_;

  QWidget* toolbarSpace_ = nullptr;
  SessionToolbar* toolbar_ = nullptr;
  QPropertyAnimation* toolbarSlide_ = nullptr;
  RemoteTextBar* textBar_ = nullptr;
  QWidget* permissionStrip_ = nullptr;
  QLabel* permissionText_ = nullptr;
  QWidget* stage_ = nullptr;
  RemoteCanvasWidget* canvas_ = nullptr;
  QWidget* progressBackdrop_ = nullptr;
  ConnectionProgressCard* progressCard_ = nullptr;
  PinEntryPanel* pinPanel_ = nullptr;
  QLabel* dropHint_ = nullptr;
  ToastOverlay* toast_ = nullptr;
};

}  // namespace quorvex::viewer
