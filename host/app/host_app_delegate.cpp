#include "host_app_delegate.hpp"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include "common/webrtc/webrtc_warm_up.hpp"
#include "host/app/host_dashboard_view.hpp"
#include "host/app/tray_icon_painter.hpp"
#include "host/signaling/host_status_texts.hpp"

namespace quorvex::host {
namespace {

constexpr const char* kWindowTitle = "Quorvex Host (쿼벡스) · Halvern Studio";
constexpr QSize kWindowSize(520, 590);

}  // namespace

HostAppDelegate::HostAppDelegate(HostIdentityStore& store, HostPlatformServices platform,
                                 HostAgentOptions options, QObject* parent)
    : QObject(parent),
      store_(store),
      options_(options),
      agent_(store, options.timings),
      services_{store, agent_, platform.screenCapture, platform.accessibility, platform.loginItem},
      activation_(store.configDir()) {
  agent_.peerSessionFactory = options_.peerSessionFactory;
}

HostAppDelegate::~HostAppDelegate() {
  // The window has no parent and refers to the view model, so it must go before the members are
  // destroyed. The pointer is null if no window was made, and deleting null does nothing.
  delete settingsWindow_.data();
}

void HostAppDelegate::writeRuntimeStatus(const std::string& statusText, bool remoteActive) {
  if (quitting_) return;  // a late status must not bring back the file quit just removed
  store_.writeRuntimeStatus(true, statusText, remoteActive);
}

void HostAppDelegate::start() {
  viewModel_ = std::make_unique<HostDashboardViewModel>(services_);
  viewModel_->setBackend(options_.backend);

  // The view model follows the agent on its own. Each report here takes the other half of the
  // status file from the view model, which that report does not change: whichever of the two
  // listeners hears it first, the file says the same.
  connect(&agent_, &RemoteSignalingAgent::statusUpdated, this,
          [this](const std::string& text) { writeRuntimeStatus(text, viewModel_->isRemoteActive()); });
  connect(&agent_, &RemoteSignalingAgent::remoteActiveChanged, this, [this](bool active) {
    updateTrayIcon(active);
    writeRuntimeStatus(viewModel_->statusText(), active);
  });
  QPointer<HostAppDelegate> self(this);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &HostAppDelegate::applicationWillTerminate);
  activation_.listen([self] { if (self) self->openSettingsWindow(); });

  setupTray();
  if (!options_.isHeadlessDaemon) createSettingsWindow();

  const HostPersistedState state = store_.state();
  if (state.accessToken && state.hasPinConfigured()) {
    if (!options_.noPermissionPrompt) {
      if (!services_.screenCapture.isGranted()) services_.screenCapture.request();
      if (!services_.accessibility.isTrusted()) services_.accessibility.request();
    }
    writeRuntimeStatus(std::string(kStatusConnecting), false);
    // What the first session would pay while its viewer waits, paid now on another thread.
    webrtc::warmUpInBackground();
    agent_.startOnlineLoop();
    // Without a tray there is no icon to open the window from: show it now; closing it
    // leaves the agent online, and starting QuorvexHost again brings it back.
    if (!options_.isHeadlessDaemon && !QSystemTrayIcon::isSystemTrayAvailable()) openSettingsWindow();
    return;
  }
  if (options_.isHeadlessDaemon) {
    writeRuntimeStatus(std::string(kStatusAwaitingSetup), false);
  } else {
    openSettingsWindow();
  }
}

// Also covers exits that do not go through quit. It writes to the store directly, because
// writeRuntimeStatus does nothing once quitting_ is set.
void HostAppDelegate::applicationWillTerminate() { store_.writeRuntimeStatus(false, "", false); }

void HostAppDelegate::setupTray() {
  statusItem_ = new QSystemTrayIcon(this);
  updateTrayIcon(false);
  menu_ = std::make_unique<QMenu>();
  QAction* open = menu_->addAction("Quorvex 열기...", this, &HostAppDelegate::openSettingsWindow);
  open->setShortcut(QKeySequence("Ctrl+,"));
  QAction* cut = menu_->addAction("진행 중인 원격 연결 끊기", this, &HostAppDelegate::cutActiveRemote);
  cut->setShortcut(QKeySequence("Ctrl+K"));
  menu_->addSeparator();
  QAction* quitAction = menu_->addAction("원격 허용 종료", this, &HostAppDelegate::quit);
  quitAction->setShortcut(QKeySequence("Ctrl+Q"));
  // The tray icon does not take ownership of the menu, so menu_ keeps it alive.
  statusItem_->setContextMenu(menu_.get());
  if (QSystemTrayIcon::isSystemTrayAvailable()) statusItem_->show();
}

void HostAppDelegate::updateTrayIcon(bool active) {
  // The agent's handlers are installed before setupTray makes the icon.
  if (!statusItem_) return;
  statusItem_->setIcon(productMarkIcon(active));
  // Trays have no title beside the icon; the tool tip carries it.
  statusItem_->setToolTip(active ? "Quorvex 연결중" : "Quorvex");
}

void HostAppDelegate::createSettingsWindow() {
  if (settingsWindow_) return;
  auto* window = new HostDashboardView(*viewModel_);
  window->setWindowTitle(kWindowTitle);
  window->resize(kWindowSize);
  window->setAttribute(Qt::WA_DeleteOnClose, false);  // kept, and reused on the next open
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window in the area left free by panels. With 1920x1040 free at the origin, (959,
    // 519) minus (259, 294) puts the corner at (700, 225).
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  settingsWindow_ = window;
}

void HostAppDelegate::openSettingsWindow() {
  createSettingsWindow();
  // The window is reused between openings, so the view model is reloaded from the store before it
  // is shown.
  viewModel_->syncFromStore();
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->activateWindow();
}

void HostAppDelegate::cutActiveRemote() { agent_.disconnectActiveRemoteViewer(); }

void HostAppDelegate::quit() {
  // The order matters: statuses reported while the loop stops may still be written, the next line
  // then overrides them, and quitting_ holds back later ones.
  agent_.stopOnlineLoop();
  store_.writeRuntimeStatus(false, "", false);
  quitting_ = true;
  QCoreApplication::quit();
}

}  // namespace quorvex::host
