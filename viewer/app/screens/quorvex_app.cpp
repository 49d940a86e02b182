#include "viewer/app/screens/quorvex_app.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "viewer/app/screens/approval_prompt_presenter.hpp"
#include "viewer/app/screens/onboarding/auth_onboarding_screen.hpp"
#include "viewer/app/screens/dashboard/device_dashboard_screen.hpp"
#include "viewer/app/screens/session/toast_overlay.hpp"
#include "viewer/app/screens/splash_screen.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

RootScreen rootScreenFor(bool ready, bool authenticated) {
  if (!ready) return RootScreen::splash;
  return authenticated ? RootScreen::dashboard : RootScreen::onboarding;
}

// Any role other than "host", an empty one included, reads as a viewer.
QString deviceRoleLabel(const QString& role) {
  return role == QStringLiteral("host") ? QStringLiteral("원격 허용 컴퓨터") : QStringLiteral("원격 접속 기기");
}

// The two-argument arg() fills both places in one pass, so a device name that itself contains "%2"
// is shown as it is.
QString deviceAddedNotice(const QString& deviceName, const QString& role) {
  return QStringLiteral("새 기기가 내 계정에 추가되었습니다: ‘%1’ (%2). 직접 추가하지 않았다면 계정 및 설정에서 바로 삭제하세요.")
      .arg(deviceName.isEmpty() ? QStringLiteral("이름 없는 기기") : deviceName, deviceRoleLabel(role));
}

QuorvexApp::QuorvexApp(AppContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("quorvexApp"));
  setAccessibleName(QString::fromUtf8(kApplicationTitle));
  QPointer<QuorvexApp> self(this);
  // Installed before context_ is handed to the presenter or to a screen. The guarded pointer makes
  // the callback do nothing once the root is gone.
  context_.showNotice = [self](const QString& text, std::chrono::milliseconds duration) {
    if (self) self->toast_->showText(text, static_cast<int>(duration.count()));
  };
  screen_ = createScreen(current_);
  toast_ = new ToastOverlay(this);
  approvalPrompts_ = new ApprovalPromptPresenter(context_, this);
  connect(&context_.client, &RemoteApiClient::changed, this, &QuorvexApp::follow);
  // Over whatever is shown, a session too: a device nobody added must not go unseen.
  connect(&context_.client, &RemoteApiClient::deviceAdded, this, [this](const QString& name, const QString& role) {
    toast_->showText(deviceAddedNotice(name, role), kDeviceAddedNoticeMs);
    toast_->raise();
  });
  // The client may have become ready before the connection above existed, so its present state is
  // checked once here.
  follow();
}

// Left to themselves, the children would be deleted by the QWidget destructor, after context_ and
// the other members are already destroyed. Deleting a null pointer is harmless, so no session or
// screen need exist.
QuorvexApp::~QuorvexApp() {
  delete session_.data();
  delete screen_.data();
  delete approvalPrompts_;
}

QWidget* QuorvexApp::createScreen(RootScreen screen) {
  QWidget* widget = nullptr;
  switch (screen) {
    case RootScreen::splash:
      widget = new SplashScreen(this);
      break;
    case RootScreen::onboarding:
      widget = new AuthOnboardingScreen(context_, this);
      break;
    case RootScreen::dashboard: {
      auto* dashboard = new DeviceDashboardScreen(context_, this);
      connect(dashboard, &DeviceDashboardScreen::sessionRequested, this, &QuorvexApp::openSession);
      widget = dashboard;
      break;
    }
  }
  widget->setGeometry(rect());
  // A child created after its parent became visible stays hidden until it is shown explicitly.
  widget->show();
  return widget;
}

void QuorvexApp::follow() {
  const RootScreen wanted = rootScreenFor(context_.client.ready(), context_.client.isAuthenticated());
  // The client also signals changes that do not affect the choice of screen. Returning here keeps
  // the current screen, its typed input and any open session alive.
  if (wanted == current_) return;
  const RootScreen previous = current_;
  current_ = wanted;
  // Leaving the dashboard ends a session shown over it.
  if (session_) {
    delete session_;
    session_ = nullptr;
  }
  // The splash is replaced without a fade, and so is any screen while the window is hidden.
  const bool fade = previous != RootScreen::splash && isVisible();
  QPixmap snapshot;
  // The picture has to be taken before the old screen is deleted on the next line.
  if (fade && screen_) snapshot = screen_->grab();
  delete screen_;
  screen_ = createScreen(wanted);
  if (fade) crossFadeFrom(snapshot);
  // The new screen and the fade overlay now lie above the toast, so it is lifted again.
  toast_->raise();
}

// Only the picture of the old screen fades; the new one is already in place beneath it at full
// opacity.
void QuorvexApp::crossFadeFrom(const QPixmap& previous) {
  // A second switch during a fade drops the first overlay together with its effect and animation,
  // which are its children.
  if (fadeOverlay_) delete fadeOverlay_;
  auto* overlay = new QLabel(this);
  overlay->setObjectName(QStringLiteral("crossFadeOverlay"));
  // Clicks pass through to the new screen while the fade is still running.
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  overlay->setPixmap(previous);
  overlay->setGeometry(rect());
  overlay->show();
  overlay->raise();
  auto* effect = new QGraphicsOpacityEffect(overlay);
  overlay->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", overlay);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  fade->setDuration(kCrossFadeMs);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  // Once the overlay is deleted fadeOverlay_ becomes null, and crossFading() reports false.
  connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
  fade->start();
  fadeOverlay_ = overlay;
}

void QuorvexApp::openSession(const RemoteHostDevice& host, const SessionApproval& approval) {
  if (current_ != RootScreen::dashboard || session_ || !sessionOpener_) return;
  QPointer<QuorvexApp> self(this);
  QWidget* session = sessionOpener_(context_, host, approval,
                                    [self](const QString& message) {
                                      if (self) self->closeSession(message);
                                    },
                                    this);
  if (!session) return;
  session_ = session;
  session->setGeometry(rect());
  session->show();
  session->raise();
  if (screen_) screen_->hide();
  toast_->raise();
}

void QuorvexApp::closeSession(const QString& message) {
  if (!session_) return;
  // The session asks to be closed from within its own code, so it must not be destroyed until
  // control returns to the event loop. Clearing session_ at once makes a second call do nothing
  // and lets a new session open.
  session_->deleteLater();
  session_ = nullptr;
  if (screen_) screen_->show();
  if (!message.isEmpty()) showNotice(message);
}

void QuorvexApp::showNotice(const QString& text) {
  toast_->showText(text, ToastOverlay::kVisibleMs);
  toast_->raise();
}

void QuorvexApp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // With no layout in charge, whatever fills the window has to be resized here.
  if (screen_) screen_->setGeometry(rect());
  if (session_) session_->setGeometry(rect());
  if (fadeOverlay_) fadeOverlay_->setGeometry(rect());
}

}  // namespace quorvex::viewer
