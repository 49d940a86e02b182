#include "viewer/app/screens/dashboard/device_dashboard_view_model.hpp"

#include <QSysInfo>
#include <QStringList>
#include <QUrlQuery>
#include <algorithm>

#include "viewer/app/screens/onboarding/auth_onboarding_view_model.hpp"
#include "viewer/app/screens/local_host/local_host_controller.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

bool roleCardsSideBySide(int availableWidth) { return availableWidth >= kRoleCardsSideBySideMinWidth; }

std::chrono::milliseconds hostCardEntranceDelay(int position) {
  return std::min(kHostCardStagger * std::max(position, 0), kHostCardMaxDelay);
}

QString platformLabelFor(const std::string& platform) {
  if (platform == "macos") return QStringLiteral("macOS");
  if (platform == "linux") return QStringLiteral("Linux");
  return QStringLiteral("Windows");
}

DeviceKind deviceKindFor(const std::string& platform) {
  if (platform == "macos") return DeviceKind::mac;
  if (platform == "linux") return DeviceKind::linuxPc;
  return DeviceKind::windowsPc;
}

QString hostListHeadingFor(const std::vector<RemoteHostDevice>& hosts) {
  QStringList kinds;
  for (const RemoteHostDevice& host : hosts) {
    QString kind;
    switch (deviceKindFor(host.platform)) {
      case DeviceKind::mac: kind = QStringLiteral("Mac"); break;
      case DeviceKind::linuxPc: kind = QStringLiteral("Linux PC"); break;
      case DeviceKind::windowsPc: kind = QStringLiteral("Windows PC"); break;
    }
    if (!kinds.contains(kind)) kinds.push_back(kind);
  }
  const QString heading = QStringLiteral("내 등록 컴퓨터");
  return kinds.isEmpty() ? heading : heading + QStringLiteral(" (") + kinds.join(QStringLiteral(" · ")) + QStringLiteral(")");
}

DeviceDashboardViewModel::DeviceDashboardViewModel(AppContext& context, QObject* parent)
    : QObject(parent), context_(context) {
  connect(&context_.client, &RemoteApiClient::changed, this, &DeviceDashboardViewModel::changed);
}

DeviceDashboardViewModel::~DeviceDashboardViewModel() {
  if (approvalWait_) approvalWait_->cancel();
}

void DeviceDashboardViewModel::start() {
  connect(&context_.localHost, &LocalHostController::changed, this, &DeviceDashboardViewModel::followLocalHost);
  context_.localHost.startMonitoring();
  // The controller lives for the whole program: its first status may already be in.
  if (context_.localHost.statusSeen()) followLocalHost();
}

void DeviceDashboardViewModel::followLocalHost() {
  const bool firstStatus = !firstStatusHandled_ && context_.localHost.statusSeen();
  fillHostNameIfEmpty(firstStatus);
  if (firstStatus) {
    firstStatusHandled_ = true;
    runStartupLink();
  }
  emit changed();
}

void DeviceDashboardViewModel::fillHostNameIfEmpty(bool firstStatus) {
  if (!hostName_.isEmpty()) return;
  const QString& deviceName = context_.localHost.deviceName();
  if (!deviceName.isEmpty()) {
    hostName_ = deviceName;
  } else if (firstStatus) {
    hostName_ = QSysInfo::machineHostName();
  }
}

void DeviceDashboardViewModel::runStartupLink() {
  // The host was set up before: link it to this account again and start it, silently.
  LocalHostController& localHost = context_.localHost;
  const RemoteApiClient& client = context_.client;
  if (!localHost.hasPin() || !client.accessToken() || !client.accountId()) return;
  if (localHost.daemonRunning() && !localHost.statusText().contains(QStringLiteral("설정 대기 중"))) return;
  const QString displayName = client.displayName() ? QString::fromStdString(*client.displayName())
                                                   : QString::fromUtf8(kStartupDisplayName);
  QPointer<DeviceDashboardViewModel> self(this);
  localHost.syncAndEnableHost(QString::fromStdString(*client.accessToken()), QString::fromStdString(*client.accountId()),
                              localHost.deviceName(), displayName, std::nullopt, [self](std::optional<QString> failure) {
                                if (self && !failure) self->refreshDevicesQuietly();
                              });
}

// --- what is shown ---

void DeviceDashboardViewModel::setMode(DesktopMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  emit changed();
}

QString DeviceDashboardViewModel::titleText() const {
  return QStringLiteral("Quorvex · ") + QString::fromStdString(context_.client.displayName().value_or(""));
}

int DeviceDashboardViewModel::hostCount() const { return static_cast<int>(context_.client.hosts().size()); }

int DeviceDashboardViewModel::onlineHostCount() const {
  const auto& hosts = context_.client.hosts();
  return static_cast<int>(std::count_if(hosts.begin(), hosts.end(), [](const RemoteHostDevice& host) { return host.isOnline; }));
}

bool DeviceDashboardViewModel::isThisComputer(const RemoteHostDevice& host) const {
  return !host.deviceId.empty() && QString::fromStdString(host.deviceId) == context_.localHost.deviceId();
}

HostCardModel DeviceDashboardViewModel::hostCard(const RemoteHostDevice& host) const {
  HostCardModel card;
  card.deviceName = QString::fromStdString(host.deviceName);
  card.platformLabel = platformLabelFor(host.platform);
  card.deviceKind = deviceKindFor(host.platform);
  card.osVersion = QString::fromStdString(host.osVersion);
  card.isThisComputer = isThisComputer(host);
  card.isOnline = host.isOnline;
  card.statusLine = host.isOnline ? QStringLiteral("온라인 · 바로 접속 가능") : QStringLiteral("오프라인 · 컴퓨터에서 앱을 켜 주세요");
  card.connectText = card.isThisComputer ? QStringLiteral("현재 기기") : QStringLiteral("접속");
  card.connectEnabled = host.isOnline && !card.isThisComputer;
  return card;
}

QString DeviceDashboardViewModel::onlinePillText() const {
  return QStringLiteral("온라인 %1대 · 전체 %2대").arg(onlineHostCount()).arg(hostCount());
}

QString DeviceDashboardViewModel::viewerRoleStatusLine() const {
  return QStringLiteral("등록된 컴퓨터 %1대").arg(hostCount());
}

QString DeviceDashboardViewModel::hostRoleStatusLine() const {
  if (context_.localHost.daemonRunning()) return QStringLiteral("🟢 현재 접속 대기 중");
  if (context_.localHost.hasPin()) return QStringLiteral("⏸ 대기 꺼짐");
  return QStringLiteral("⚪ 초기 비밀번호 설정 필요");
}

QString DeviceDashboardViewModel::viewerTabText() const { return QStringLiteral("다른 컴퓨터 접속 (%1대)").arg(hostCount()); }

QString DeviceDashboardViewModel::hostTabText() const {
  return QStringLiteral("이 컴퓨터 원격 허용 (%1)")
      .arg(context_.localHost.daemonRunning() ? QStringLiteral("켜짐") : QStringLiteral("꺼짐"));
}

QString DeviceDashboardViewModel::serviceWebOrigin() const { return context_.client.endpoints().webOrigin; }

// --- actions ---

void DeviceDashboardViewModel::showNotice(const QString& text, std::chrono::milliseconds duration) {
  if (context_.showNotice) context_.showNotice(userFacingText(text), duration);
}

void DeviceDashboardViewModel::refreshDevicesQuietly() { context_.client.refreshDevices(); }

void DeviceDashboardViewModel::refresh() {
  refreshDevicesQuietly();
  context_.localHost.refreshStatus();
}

void DeviceDashboardViewModel::connectToHost(const RemoteHostDevice& host) {
  if (!host.isOnline) return showNotice(QString::fromUtf8(kOfflineNotice), kNoticeDuration);
  if (approvalWait_) return;
  auto* wait = new Desktop2faApprovalWait(context_.client, Desktop2faApprovalWait::kPollInterval, this);
  approvalWait_ = wait;
  approvalHost_ = host;
  const QString hostName = QString::fromStdString(host.deviceName);
  connect(wait, &Desktop2faApprovalWait::requestCreated, this, [this, hostName](const QString& shortCode) {
    QUrl page(serviceWebOrigin() + QStringLiteral("/approve"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), shortCode);
    page.setQuery(query);
    emit approvalWaitStarted(hostName, shortCode, page);
  });
  connect(wait, &Desktop2faApprovalWait::approved, this, [this, wait](const SessionApproval& approval) {
    const RemoteHostDevice target = *approvalHost_;
    approvalHost_.reset();
    wait->deleteLater();
    emit sessionRequested(target, approval);
  });
  connect(wait, &Desktop2faApprovalWait::failed, this, [this, wait](const QString& message) {
    approvalHost_.reset();
    wait->deleteLater();
    emit approvalWaitEnded();
    showNotice(message);
  });
  wait->start(host.deviceId);
}

void DeviceDashboardViewModel::cancelApprovalWait() {
  if (!approvalWait_) return;
  approvalWait_->cancel();
  approvalWait_->deleteLater();
  approvalWait_ = nullptr;
  approvalHost_.reset();
  emit approvalWaitEnded();
}

void DeviceDashboardViewModel::requestPairingCode() {
  QPointer<DeviceDashboardViewModel> self(this);
  context_.client.createHostPairingCode([self](ApiResult<std::string> code) {
    // A failed request shows nothing; the dashboard stays as it was.
    if (self && code) emit self->pairingCodeReady(QString::fromStdString(code.value()));
  });
}

void DeviceDashboardViewModel::revokeDevice(const RemoteHostDevice& host) {
  removeDevice(host.deviceId, QString::fromStdString(host.deviceName));
}

void DeviceDashboardViewModel::removeDevice(const std::string& deviceId, const QString& name) {
  QPointer<DeviceDashboardViewModel> self(this);
  context_.client.deleteDevice(deviceId, [self, name](ApiResult<Done> deleted) {
    if (self && deleted) self->showNotice(name + QStringLiteral(" 기기 등록이 해제되었습니다."));
  });
}

void DeviceDashboardViewModel::logout() { context_.client.logout(); }

void DeviceDashboardViewModel::deleteAccountPermanently() {
  // The root replaces this dashboard once the account is gone; the notice goes to the
  // root's notice, which outlives it. Failures show their text as it is.
  context_.client.deleteAccountPermanently([showNotice = context_.showNotice](ApiResult<Done> deleted) {
    if (!showNotice) return;
    showNotice(deleted ? QString::fromUtf8(kAccountDeleted) : errorText(deleted.error()), std::chrono::milliseconds(3'000));
  });
}

void DeviceDashboardViewModel::activateLocalHost() {
  const RemoteApiClient& client = context_.client;
  if (!client.accessToken() || !client.accountId()) return;
  const QString displayName = client.displayName() ? QString::fromStdString(*client.displayName())
                                                   : QString::fromUtf8(kActivationDisplayName);
  QPointer<DeviceDashboardViewModel> self(this);
  context_.localHost.syncAndEnableHost(QString::fromStdString(*client.accessToken()),
                                       QString::fromStdString(*client.accountId()), hostName_, displayName, hostPin_,
                                       [self](std::optional<QString> failure) {
                                         if (!self) return;
                                         if (failure) return self->showNotice(*failure);
                                         self->hostPin_.clear();
                                         emit self->hostPinCleared();
                                         self->refreshDevicesQuietly();
                                         self->showNotice(QString::fromUtf8(kLocalHostEnabled), kNoticeDuration);
                                       });
}

void DeviceDashboardViewModel::stopLocalHost() {
  QPointer<DeviceDashboardViewModel> self(this);
  context_.localHost.stopHostDaemon(false, [self](std::optional<QString>) {
    if (self) self->refreshDevicesQuietly();
  });
}

void DeviceDashboardViewModel::resetPermissions() { context_.localHost.resetAndRequestMacPermissions(); }

void DeviceDashboardViewModel::requestScreenCapturePermission() { context_.localHost.requestScreenCapturePermission(); }

void DeviceDashboardViewModel::requestAccessibilityPermission() { context_.localHost.requestAccessibilityPermission(); }

}  // namespace quorvex::viewer
