#include "viewer/app/screens/session/remote_session_screen.hpp"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <QVBoxLayout>

#include "viewer/app/screens/session/connection_progress_card.hpp"
#include "viewer/app/screens/session/desktop_window_session_port.hpp"
#include "viewer/app/screens/session/local_clipboard.hpp"
#include "viewer/app/screens/session/pin_entry_panel.hpp"
#include "viewer/app/screens/session/remote_api_session_services.hpp"
#include "viewer/app/screens/session/remote_canvas_widget.hpp"
#include "viewer/app/screens/session/remote_text_bar.hpp"
#include "viewer/app/screens/session/session_toolbar.hpp"
#include "viewer/app/screens/session/toast_overlay.hpp"
#include "viewer/app/screens/session/webrtc_session_peer_link.hpp"

namespace quorvex::viewer {

RemoteSessionScreen::RemoteSessionScreen(RemoteApiClient& client, RemoteHostDevice host,
                                         SessionApproval approval, channel::BinaryMessenger* messenger,
                                         QWidget* parent)
    : QWidget(parent),
      services_(std::make_unique<RemoteApiSessionServices>(client)),
      clipboard_(std::make_unique<SystemClipboard>()) {
  if (messenger != nullptr) {
    ownBridge_ = std::make_unique<DesktopWindowBridge>(*messenger);
    bridge_ = ownBridge_.get();
    windowPort_ = std::make_unique<DesktopWindowSessionPort>(*bridge_);
  }
  session_ = std::make_unique<RemoteSessionViewModel>(
      RemoteSessionViewModel::Dependencies{*services_, std::make_unique<WebRtcSessionPeerLink>(), *clipboard_,
                                           windowPort_.get(), [] { return QDateTime::currentMSecsSinceEpoch(); },
                                           RemoteSessionViewModel::Timings{}},
      std::move(host), std::move(approval));
  build();
}

RemoteSessionScreen::RemoteSessionScreen(std::unique_ptr<RemoteSessionViewModel> session, DesktopWindowBridge* bridge,
                                         QWidget* parent)
    : QWidget(parent), bridge_(bridge), session_(std::move(session)) {
  build();
}

RemoteSessionScreen::~RemoteSessionScreen() {
  // The session ends with its screen, whatever the cause; a closing window sends no hang-up.
  session_->teardown();
  // Keyboard capture never outlives the screen.
  if (bridge_ != nullptr) bridge_->detach();
}

void RemoteSessionScreen::attachBridge() {
  if (bridge_ == nullptr) return;
  RemoteSessionViewModel* session = session_.get();
  SessionTransfers* transfers = &session->transfers();
  connect(bridge_, &DesktopWindowBridge::filesDropped, transfers, &SessionTransfers::sendFiles);
  connect(bridge_, &DesktopWindowBridge::dragHover, transfers, &SessionTransfers::setDragHovering);
  connect(bridge_, &DesktopWindowBridge::windowBlur, session, &RemoteSessionViewModel::handleLocalWindowBlur);
  connect(bridge_, &DesktopWindowBridge::nativeKeyEvent, session, &RemoteSessionViewModel::handleNativeKeyEvent);
  connect(bridge_, &DesktopWindowBridge::localImeIntercepted, session, &RemoteSessionViewModel::toggleRemoteIme);
  connect(bridge_, &DesktopWindowBridge::triggerSpotlight, session, [session] { session->sendMacro("win_start"); });
  connect(bridge_, &DesktopWindowBridge::fullScreenChanged, &session->toolbar(), &SessionToolbarModel::setFullScreen);
  bridge_->attach();
}

void RemoteSessionScreen::build() {
  setObjectName("remoteSessionScreen");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("QWidget#remoteSessionScreen { background: #0a0b0d; }");

  toolbarSpace_ = new QWidget(this);
  toolbarSpace_->setFixedHeight(SessionToolbar::kHeight);
  toolbar_ = new SessionToolbar(this);
  toolbarSlide_ = new QPropertyAnimation(toolbar_, "pos", this);
  toolbarSlide_->setDuration(kToolbarSlideMs);
  toolbarSlide_->setEasingCurve(QEasingCurve::OutCubic);
  permissionStrip_ = new QWidget(this);
  permissionStrip_->setObjectName("permissionStrip");
  permissionStrip_->setAttribute(Qt::WA_StyledBackground);
  permissionStrip_->setStyleSheet(
      "QWidget#permissionStrip { background: #3a2a16; } QLabel { color: #ffcf8a; background: transparent; }"
      " QPushButton { background: #ffb35c; color: #1a1206; border: none; border-radius: 6px; padding: 4px 10px; }");
  permissionText_ = new QLabel(permissionStrip_);
  permissionText_->setWordWrap(true);
  auto* permissionButton = new QPushButton(QStringLiteral("원격 Mac에 설정창 띄우기"), permissionStrip_);
  auto* stripLayout = new QHBoxLayout(permissionStrip_);
  stripLayout->setContentsMargins(12, 6, 12, 6);
  stripLayout->addWidget(permissionText_, 1);
  stripLayout->addWidget(permissionButton);

  stage_ = new QWidget(this);
  RemoteSessionViewModel* session = session_.get();
  SessionTransfers* transfers = &session->transfers();
  canvas_ = new RemoteCanvasWidget([session] { return session->latestFrame(); },
                                   [session] { return session->remoteAspect(); }, stage_);
  progressBackdrop_ = new QWidget(stage_);
  progressBackdrop_->setObjectName("progressBackdrop");
  progressBackdrop_->setAttribute(Qt::WA_StyledBackground);
  progressBackdrop_->setStyleSheet("QWidget#progressBackdrop { background: rgba(6, 7, 9, 200); }");
  progressCard_ = new ConnectionProgressCard(progressBackdrop_);
  auto* backdropLayout = new QVBoxLayout(progressBackdrop_);
  backdropLayout->addStretch();
  backdropLayout->addWidget(progressCard_, 0, Qt::AlignHCenter);
  backdropLayout->addStretch();
  pinPanel_ = new PinEntryPanel(stage_);
  dropHint_ = new QLabel(stage_);
  dropHint_->setObjectName("dropHint");
  dropHint_->setAlignment(Qt::AlignCenter);
  dropHint_->setWordWrap(true);
  dropHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dropHint_->setStyleSheet(
      "QLabel#dropHint { background: rgba(47, 99, 214, 70); color: white; font-size: 18px; font-weight: 600;"
      " border: 2px dashed rgba(160, 190, 255, 200); border-radius: 14px; }");
  textBar_ = new RemoteTextBar(stage_);
  textBar_->hide();
  toast_ = new ToastOverlay(this);
  stage_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbarSpace_);
  layout->addWidget(permissionStrip_);
  layout->addWidget(stage_, 1);

  connect(toolbar_, &SessionToolbar::backClicked, session, [session] { session->hangupAndPop(); });
  connect(toolbar_, &SessionToolbar::hangupClicked, session, [session] { session->hangupAndPop(); });
  connect(toolbar_, &SessionToolbar::sendFilesClicked, session, &RemoteSessionViewModel::pickAndSendFiles);
  connect(toolbar_, &SessionToolbar::imeToggleClicked, session, &RemoteSessionViewModel::toggleRemoteIme);
  SessionToolbarModel* settings = &session->toolbar();
  connect(toolbar_, &SessionToolbar::presetChosen, settings, &SessionToolbarModel::applyRemoteDisplayPreset);
  connect(toolbar_, &SessionToolbar::qualityChosen, settings, &SessionToolbarModel::applyQualityProfile);
  connect(toolbar_, &SessionToolbar::controlChosen, session, &RemoteSessionViewModel::chooseControlMenuEntry);
  connect(toolbar_, &SessionToolbar::fullScreenClicked, settings, &SessionToolbarModel::toggleFullScreen);
  connect(toolbar_, &SessionToolbar::menuOpenChanged, settings, &SessionToolbarModel::setMenuOpen);
  connect(toolbar_, &SessionToolbar::pointerEntered, settings, &SessionToolbarModel::pointerEntered);
  connect(toolbar_, &SessionToolbar::pointerLeft, settings, &SessionToolbarModel::pointerLeft);
  connect(textBar_, &RemoteTextBar::submitted, session, [this](const QString& text) {
    if (session_->submitTextBar(text)) textBar_->field()->clear();
  });
  connect(textBar_, &RemoteTextBar::closeClicked, settings, [settings] { settings->setTextBarVisible(false); });
  connect(permissionButton, &QPushButton::clicked, session, &RemoteSessionViewModel::requestHostPermissions);
  connect(progressCard_, &ConnectionProgressCard::cancelClicked, session, [session] { session->hangupAndPop(); });
  SessionPinEntry* pin = &session->pin();
  connect(pinPanel_, &PinEntryPanel::digitTapped, pin, &SessionPinEntry::tapDigit);
  connect(pinPanel_, &PinEntryPanel::backspaceTapped, pin, &SessionPinEntry::backspace);
  connect(pinPanel_, &PinEntryPanel::cancelTapped, session, [session] { session->hangupAndPop(); });
  connect(pinPanel_, &PinEntryPanel::padAction, pin, &SessionPinEntry::padAction);

  connectCanvas();
  // Each part's report redraws what shows it.
  connect(session, &RemoteSessionViewModel::changed, this, &RemoteSessionScreen::render);
  connect(session, &RemoteSessionViewModel::ticked, this, &RemoteSessionScreen::renderToolbar);
  connect(session, &RemoteSessionViewModel::pointerOverVideoChanged, this, &RemoteSessionScreen::renderCursor);
  connect(&session->connection(), &SessionConnection::progressChanged, this, [this] {
    renderToolbar();
    renderConnecting();
  });
  connect(pin, &SessionPinEntry::changed, this, &RemoteSessionScreen::renderConnecting);
  connect(settings, &SessionToolbarModel::changed, this, [this] {
    renderToolbar();
    renderTextBar();
    renderCursor();
  });
  connect(transfers, &SessionTransfers::changed, this, [this] {
    renderToolbar();
    renderDropHint();
  });
  connect(session, &RemoteSessionViewModel::frameReady, canvas_, &RemoteCanvasWidget::showNewestFrame);
  connect(session, &RemoteSessionViewModel::toastRequested, toast_, qOverload<const QString&>(&ToastOverlay::showText));
  connect(session, &RemoteSessionViewModel::shakeRequested, pinPanel_, &PinEntryPanel::shake);
  connect(session, &RemoteSessionViewModel::pinFocusRequested, this, [this] {
    // After the redraw that shows the entry.
    QTimer::singleShot(0, this, [this] {
      if (session_->pin().visible() && !session_->unlocked()) pinPanel_->setFocus(Qt::OtherFocusReason);
    });
  });
  connect(session, &RemoteSessionViewModel::canvasFocusRequested, this, [this] {
    QTimer::singleShot(0, this, [this] {
      if (session_->canvasActive() && !canvas_->hasFocus()) canvas_->setFocus(Qt::OtherFocusReason);
    });
  });
  connect(session, &RemoteSessionViewModel::left, this, &RemoteSessionScreen::left);

  render();
  attachBridge();
  session_->start();
}

void RemoteSessionScreen::connectCanvas() {
  RemoteSessionViewModel* session = session_.get();
  RemoteCanvasWidget* canvas = canvas_;
  auto size = [canvas] { return QSizeF(canvas->size()); };
  connect(canvas, &RemoteCanvasWidget::pointerPressed, session, [session, size](QPointF at, bool secondary, bool middle) {
    session->canvasPointerDown(at, size(), secondary, middle);
  });
  connect(canvas, &RemoteCanvasWidget::pointerMoved, session,
          [session, size](QPointF at, bool buttonHeld) { session->canvasPointerMove(at, size(), buttonHeld); });
  connect(canvas, &RemoteCanvasWidget::pointerReleased, session,
          [session, size](QPointF at) { session->canvasPointerUp(at, size()); });
  connect(canvas, &RemoteCanvasWidget::pointerCancelled, session, &RemoteSessionViewModel::canvasPointerCancel);
  connect(canvas, &RemoteCanvasWidget::pointerLeft, session, &RemoteSessionViewModel::canvasPointerLeft);
  connect(canvas, &RemoteCanvasWidget::wheelTurned, session,
          [session, size](QPointF at, QPointF pixels) { session->canvasWheel(at, size(), pixels); });
  connect(canvas, &RemoteCanvasWidget::touchpadPanned, session,
          [session, size](QPointF at, QPointF delta) { session->canvasPan(at, size(), delta); });
}

void RemoteSessionScreen::render() {
  renderToolbar();
  renderPermissionStrip();
  renderConnecting();
  renderCursor();
  renderTextBar();
  renderDropHint();
  placeOverlays();
}

QString RemoteSessionScreen::hostName() const { return QString::fromStdString(session_->host().deviceName); }

void RemoteSessionScreen::renderToolbar() {
  toolbar_->render(*session_);
  placeToolbar();
}

void RemoteSessionScreen::renderPermissionStrip() {
  const RemoteSessionViewModel& session = *session_;
  permissionStrip_->setVisible(session.showsPermissionWarning());
  if (session.showsPermissionWarning()) {
    permissionText_->setText(hostName() + QStringLiteral(
                                              "에서 [시스템 설정 → 개인정보 보호 및 보안 → 손쉬운 사용]의 Quorvex Host "
                                              "스위치를 켜야 마우스·키보드가 동작합니다."));
  }
}

void RemoteSessionScreen::renderConnecting() {
  const RemoteSessionViewModel& session = *session_;
  const SessionPinEntry& pin = session.pin();
  const bool showPin = pin.visible() && !session.unlocked();
  const bool showProgress = !session.unlocked() && !showPin;
  progressBackdrop_->setVisible(showProgress);
  if (showProgress) {
    progressCard_->render(hostName(), session.connection().statusText(), session.connection().connectStep());
  }
  pinPanel_->setVisible(showPin);
  if (showPin) pinPanel_->render(hostName(), pin.digitCount(), pin.attemptsRemaining(), pin.lockoutRemainingSec());
}

void RemoteSessionScreen::renderCursor() {
  canvas_->setCursor(session_->hidesLocalCursor() ? Qt::BlankCursor : Qt::ArrowCursor);
}

void RemoteSessionScreen::renderTextBar() {
  const bool showTextBar = session_->unlocked() && session_->toolbar().textBarVisible();
  if (showTextBar == textBar_->isVisible()) return;
  textBar_->setVisible(showTextBar);
  if (!showTextBar) return;
  textBar_->raise();
  // After the redraw that shows it.
  QTimer::singleShot(0, this, [this] {
    if (session_->toolbar().textBarVisible()) textBar_->focusField();
  });
}

void RemoteSessionScreen::renderDropHint() {
  dropHint_->setVisible(session_->transfers().dragHovering() && session_->unlocked());
  if (!dropHint_->isVisible()) return;
  dropHint_->setText(QStringLiteral("📂 여기에 파일을 놓으면 ") + hostName() +
                     QStringLiteral("의 다운로드/Quorvex 폴더로 바로 전송됩니다"));
  dropHint_->raise();
}

void RemoteSessionScreen::placeToolbar() {
  const SessionToolbarModel& settings = session_->toolbar();
  // In full screen the toolbar lies over the picture and slides out of view upwards.
  const bool overlay = settings.isFullScreen();
  toolbarSpace_->setFixedHeight(overlay ? 0 : SessionToolbar::kHeight);
  const int hiddenY = -int(std::ceil(SessionToolbar::kHeight * kToolbarHiddenShare));
  const int targetY = overlay && !settings.shownInFullScreen() ? hiddenY : 0;
  toolbar_->resize(width(), SessionToolbar::kHeight);
  toolbar_->raise();
  if (toolbarSlide_->state() == QAbstractAnimation::Running) {
    if (toolbarSlide_->endValue().toPoint().y() == targetY) return;
    toolbarSlide_->stop();
  }
  if (toolbar_->y() == targetY) return;
  if (!overlay || !isVisible()) return toolbar_->move(0, targetY);
  toolbarSlide_->setStartValue(toolbar_->pos());
  toolbarSlide_->setEndValue(QPoint(0, targetY));
  toolbarSlide_->start();
}

void RemoteSessionScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeToolbar();
}

bool RemoteSessionScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stage_ && event->type() == QEvent::Resize) placeOverlays();
  return QWidget::eventFilter(watched, event);
}

void RemoteSessionScreen::placeOverlays() {
  const QRect area = stage_->rect();
  canvas_->setGeometry(area);
  progressBackdrop_->setGeometry(area);
  pinPanel_->setGeometry(area);
  dropHint_->setGeometry(area.adjusted(24, 24, -24, -24));
  textBar_->placeIn(area.size());
}

}  // namespace quorvex::viewer
