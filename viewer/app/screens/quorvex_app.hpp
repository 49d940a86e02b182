#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>

#include "viewer/app/screens/app_context.hpp"
#include "viewer/app/screens/session/session_approval.hpp"
#include "viewer/app/services/remote_host_device.hpp"

namespace quorvex::viewer {

class ApprovalPromptPresenter;
class ToastOverlay;

// What the root shows for the client's state.
enum class RootScreen { splash, onboarding, dashboard };

RootScreen rootScreenFor(bool ready, bool authenticated);

// What a user reads when another device joined the account: a device they did not add is
// someone else's, and they learn where to remove it.
QString deviceAddedNotice(const QString& deviceName, const QString& role);
// "원격 접속 기기" for a viewer, "원격 허용 컴퓨터" for a host.
QString deviceRoleLabel(const QString& role);

// The application's root: a splash until the client has started, then the sign-in screen
// or the dashboard, cross-fading between those two over 320 ms; each screen is created anew
// when it appears. A remote session is shown over the dashboard and returns to it.
class QuorvexApp : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCrossFadeMs = 320;
  static constexpr const char* kApplicationTitle = "Quorvex · Halvern Studio";
  // Long enough to read the device's name and where to remove it.
  static constexpr int kDeviceAddedNoticeMs = 9'000;

  // Opens the session screen for an approved connection to `host`; the screen leaves by
  // calling `left` with the message to show (empty for none).
  using SessionOpener = std::function<QWidget*(AppContext& context, const RemoteHostDevice& host,
                                               const SessionApproval& approval,
                                               std::function<void(const QString& message)> left, QWidget* parent)>;

  explicit QuorvexApp(AppContext context, QWidget* parent = nullptr);
  // The screens go first: they use the client and the controller, which may be children.
  ~QuorvexApp() override;

  AppContext& context() { return context_; }
  RootScreen currentScreen() const { return current_; }
  QWidget* currentScreenWidget() const { return screen_; }
  // The session shown over the dashboard, if any.
  QWidget* sessionWidget() const { return session_; }
  bool crossFading() const { return fadeOverlay_ != nullptr; }

  void setSessionOpener(SessionOpener opener) { sessionOpener_ = std::move(opener); }
  void openSession(const RemoteHostDevice& host, const SessionApproval& approval);
  // A transient notice at the bottom of the window.
  void showNotice(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow();
  QWidget* createScreen(RootScreen screen);
  void crossFadeFrom(const QPixmap& previous);
  void closeSession(const QString& message);

  AppContext context_;
  RootScreen current_ = RootScreen::splash;
  QPointer<QWidget> screen_;
  QPointer<QWidget> session_;
  QPointer<QWidget> fadeOverlay_;
  ToastOverlay* toast_;
  ApprovalPromptPresenter* approvalPrompts_;
  SessionOpener sessionOpener_;
};

}  // namespace quorvex::viewer
