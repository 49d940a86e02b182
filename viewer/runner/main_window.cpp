/*
 * Connects the application's widgets to the desktop around them. Calls arriving on the desktop
 * channel set the canvas state, toggle full screen or open the file picker; focus changes,
 * captured keys and drops travel back through sendToApplication. Whether the remote canvas is
 * active decides both if the focus guard may engage and if file drags are welcome. Changes of
 * canvas, application or window activation all end in syncFocusGuardState, which works out the
 * guard's state afresh.
 */
#include "main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "viewer/app/app_root.hpp"
#include "viewer/app/channel/desktop_window_channel.hpp"
#include "viewer/runner/window_geometry.hpp"

namespace quorvex::viewer {
namespace {

namespace to_window = desktop_window::to_window;
namespace to_app = desktop_window::to_application;
namespace key = desktop_window::key;

constexpr char kWindowTitle[] = "Quorvex";

// Local files among the dragged URLs, in drag order (file URLs only).
QStringList localFilePaths(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
  }
  return paths;
}

}  // namespace

MainWindow::MainWindow(const PlatformFactory& makePlatform, QWidget* parent) : QMainWindow(parent) {
  // Made first, because the guard, the picker and the key filter below each take their part from
  // it.
  WindowPlatform platform = makePlatform(*this);
  focusGuard_ = std::make_unique<FocusGuard>(std::move(platform.keyboardGrab), std::move(platform.inputSource));
  if (platform.fileChooser) filePicker_.usePortal(std::move(platform.fileChooser));

  setCentralWidget(createAppRootWidget(messenger_, this));
  setMinimumSize(kMinimumWindowSize);
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(initialWindowFrame(screen->availableGeometry()).toRect());
  }
  setUpChannel();

  // Covers the application's activation only; the window's own arrives through changeEvent.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { syncFocusGuardState(); });
  connect(focusGuard_.get(), &FocusGuard::windowBlur, this,
          [this] { sendToApplication(QString::fromLatin1(to_app::kOnWindowBlur), {}); });
  connect(focusGuard_.get(), &FocusGuard::localImeIntercepted, this,
          [this] { sendToApplication(QString::fromLatin1(to_app::kOnLocalImeIntercepted), {}); });

  if (platform.makeKeyEventFilter) {
    keyEventMonitor_ = platform.makeKeyEventFilter(keyCapture_, *this);
    // Qt does not take ownership of the filter, so keyEventMonitor_ keeps it alive until the
    // destructor removes it.
    qApp->installNativeEventFilter(keyEventMonitor_.get());
  }
  setAcceptDrops(true);

  quitAction_ = new QAction(this);
  quitAction_->setShortcut(QKeySequence::Quit);  // Control+Q, while no session holds the keyboard
  connect(quitAction_, &QAction::triggered, this, &QWidget::close);
  // The action sits in no menu, so the window must hold it for its shortcut to work.
  addAction(quitAction_);
}

MainWindow::~MainWindow() {
  // Removed first, so no key event reaches the capture while the window is being taken apart.
  if (keyEventMonitor_) qApp->removeNativeEventFilter(keyEventMonitor_.get());
  keyEventMonitor_.reset();
  focusGuard_->disengage(false);
  // Otherwise a change of application state during the teardown could run the sync and engage the
  // guard again.
  disconnect(qApp, nullptr, this, nullptr);
  desktopChannel_.reset();
  // Deleted here while messenger_, which the root widget was given, still exists; left to the base
  // class, the widget would go only after this class's members.
  delete takeCentralWidget();
}

void MainWindow::setUpChannel() {
  desktopChannel_ = std::make_unique<channel::MethodChannel>(QString::fromLatin1(desktop_window::kChannelName),
                                                             messenger_, channel::BinaryMessenger::Side::Window);
  desktopChannel_->setMethodCallHandler(
      [this](const channel::MethodCall& call, const channel::MethodReply& reply) { handleDesktopCall(call, reply); });
}

void MainWindow::handleDesktopCall(const channel::MethodCall& call, const channel::MethodReply& reply) {
  const QString& method = call.method;
  if (method == QLatin1String(to_window::kSetRemoteCanvasActive)) {
    setRemoteCanvasActive(call.arguments);
    reply.success(true);
  } else if (method == QLatin1String(to_window::kToggleFullScreen)) {
    // Read before the toggle, so the answer is the state to come: a window not yet in full screen
    // answers true.
    const bool entering = !isFullScreen();
    reply.success(entering);
    // The toggle happens after the answer, so onFullScreenChanged always follows it.
    QMetaObject::invokeMethod(this, [this] { toggleFullScreen(); }, Qt::QueuedConnection);
  } else if (method == QLatin1String(to_window::kIsFullScreen)) {
    reply.success(isFullScreen());
  } else if (method == QLatin1String(to_window::kPickFiles)) {
    // The reply is copied into the callback because the answer comes only when the picker
    // finishes, after this method may have returned.
    filePicker_.pick([reply](const QStringList& paths) { reply.success(paths); });
  } else {
    reply.notImplemented();
  }
}

void MainWindow::setRemoteCanvasActive(const QVariant& arguments) {
  // Arguments that are not a map count as an empty one. The two values then differ: a missing or
  // non-boolean active turns the canvas off, while a missing or non-boolean cmdSpace keeps the
  // present setting.
  const QVariantMap map = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
  const QVariant active = map.value(key::kActive);
  remoteCanvasActive_ = active.typeId() == QMetaType::Bool && active.toBool();
  const QVariant cmdSpace = map.value(key::kCmdSpaceTogglesKorean);
  if (cmdSpace.typeId() == QMetaType::Bool) cmdSpaceTogglesKorean_ = cmdSpace.toBool();
  syncFocusGuardState();
}

void MainWindow::syncFocusGuardState() {
  // All three must hold, and repeating the call with the same outcome is harmless because the
  // guard acts on changes, apart from retrying a missing grab. quitAction_ is created last in the
  // constructor, hence the null check below.
  focusGuard_->sync(remoteCanvasActive_ && QGuiApplication::applicationState() == Qt::ApplicationActive &&
                    isActiveWindow());
  // While the remote screen has the keyboard, Control+Q is the remote program's.
  if (quitAction_ != nullptr) quitAction_->setEnabled(!focusGuard_->isEngaged());
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) syncFocusGuardState();
  // Window state also changes on minimizing or maximizing. Comparing with the last reported value
  // sends a message only when full screen itself flips: maximizing a normal window compares false
  // with false and sends nothing.
  if (event->type() == QEvent::WindowStateChange && isFullScreen() != reportedFullScreen_) {
    reportedFullScreen_ = isFullScreen();
    sendToApplication(QString::fromLatin1(to_app::kOnFullScreenChanged), reportedFullScreen_);
  }
}

InterceptionContext MainWindow::interceptionContext() const {
  return InterceptionContext{focusGuard_->isEngaged(), cmdSpaceTogglesKorean_};
}

void MainWindow::sendToApplication(const QString& method, const QVariant& arguments) {
  // The channel is gone once the destructor has reset it; later messages are dropped.
  if (desktopChannel_) desktopChannel_->invokeMethod(method, arguments);
}

// Flips the full-screen bit alone, so a maximized window is still maximized when it comes back.
void MainWindow::toggleFullScreen() { setWindowState(windowState() ^ Qt::WindowFullScreen); }

bool MainWindow::acceptsFileDrag(const QMimeData* data) const {
  return remoteCanvasActive_ && !localFilePaths(data).isEmpty();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!acceptsFileDrag(event->mimeData())) {
    event->ignore();
    return;
  }
  // Sent only for an accepted drag; leaving or dropping sends the matching false.
  sendToApplication(QString::fromLatin1(to_app::kOnDragHover), true);
  // Copy is set whatever the source proposes, since a source told of a move may delete its
  // original.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!acceptsFileDrag(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
  sendToApplication(QString::fromLatin1(to_app::kOnDragHover), false);
  event->accept();
}

void MainWindow::dropEvent(QDropEvent* event) {
  // Sent before any check, because a drop is not followed by a leave event and the hover state
  // would otherwise stay on.
  sendToApplication(QString::fromLatin1(to_app::kOnDragHover), false);
  // The canvas may have gone inactive since the drag entered.
  if (!remoteCanvasActive_) {
    event->ignore();
    return;
  }
  QStringList files;
  for (const QString& path : localFilePaths(event->mimeData())) {
    // Folders are left out one by one: dropping a.txt together with a folder sends a.txt alone,
    // and a drop of folders only is refused below.
    if (!QFileInfo(path).isDir()) files.append(path);
  }
  if (files.isEmpty()) {
    event->ignore();
    return;
  }
  sendToApplication(QString::fromLatin1(to_app::kOnFilesDropped), files);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

}  // namespace quorvex::viewer
