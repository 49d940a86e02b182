#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "viewer/app/brand/device_illustration.hpp"
#include "viewer/app/screens/app_context.hpp"
#include "viewer/app/screens/dashboard/desktop_2fa_approval_wait.hpp"
#include "viewer/app/services/remote_host_device.hpp"

namespace quorvex::viewer {

// What this computer is used for on the dashboard; none shows the role chooser.
enum class DesktopMode { none, viewer, host };

// Everything one host card shows.
struct HostCardModel {
  QString deviceName;
  QString platformLabel;  // "macOS", "Linux" or "Windows"
  DeviceKind deviceKind;
  QString osVersion;
  bool isThisComputer = false;
  bool isOnline = false;
  QString statusLine;
  QString connectText;
  bool connectEnabled = false;
};

inline constexpr int kRoleCardsSideBySideMinWidth = 820;
inline constexpr int kRoleCardsSideBySideMaxWidth = 920;
inline constexpr int kRoleCardsStackedMaxWidth = 640;
inline constexpr int kDashboardMaxWidth = 960;
inline constexpr std::chrono::milliseconds kHostCardStagger{45};
inline constexpr std::chrono::milliseconds kHostCardMaxDelay{220};

bool roleCardsSideBySide(int availableWidth);
// The delay before the card at `position` appears.
std::chrono::milliseconds hostCardEntranceDelay(int position);
QString platformLabelFor(const std::string& platform);
DeviceKind deviceKindFor(const std::string& platform);
// The heading over the host list, naming the kinds of computer that are in it.
QString hostListHeadingFor(const std::vector<RemoteHostDevice>& hosts);

// The signed-in person's dashboard: the role chooser, the list of the account's hosts with
// the connect flow through a second-device approval, pairing, revoking, the account, and
// this computer as a host through the local host controller. Widgets render it and call its
// actions; everything for the user comes out as signals.
class DeviceDashboardViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kNoticeDuration{4'000};
  static constexpr const char* kOfflineNotice = "대상 컴퓨터가 현재 오프라인입니다.";
  static constexpr const char* kPairingCopied = "등록 코드가 복사되었습니다.";
  static constexpr const char* kAccountDeleted = "계정과 모든 기기 등록 정보가 영구 삭제되었습니다.";
  static constexpr const char* kLocalHostEnabled =
      "✅ 이 컴퓨터의 원격 허용이 켜졌습니다! 이제 다른 기기에서 언제든 접속할 수 있습니다.";
  static constexpr const char* kStartupDisplayName = "Quorvex 사용자";
  static constexpr const char* kActivationDisplayName = "Halvern User";

  explicit DeviceDashboardViewModel(AppContext& context, QObject* parent = nullptr);
  ~DeviceDashboardViewModel() override;

  // Starts following the local host (its monitoring keeps running after this model is gone).
  void start();

  // --- what is shown ---
  DesktopMode mode() const { return mode_; }
  void setMode(DesktopMode mode);
  QString titleText() const;
  int hostCount() const;
  int onlineHostCount() const;
  bool isThisComputer(const RemoteHostDevice& host) const;
  HostCardModel hostCard(const RemoteHostDevice& host) const;
  QString onlinePillText() const;
  QString viewerRoleStatusLine() const;
  QString hostRoleStatusLine() const;
  QString viewerTabText() const;
  QString hostTabText() const;
  QString serviceWebOrigin() const;

  // --- the local host's two editors ---
  const QString& hostName() const { return hostName_; }
  void setHostName(const QString& name) { hostName_ = name; }
  const QString& hostPin() const { return hostPin_; }
  void setHostPin(const QString& pin) { hostPin_ = pin; }

  // --- actions ---
  void refresh();
  void connectToHost(const RemoteHostDevice& host);
  void cancelApprovalWait();
  bool awaitingApproval() const { return approvalWait_ != nullptr; }
  void requestPairingCode();
  void revokeDevice(const RemoteHostDevice& host);
  // Any device of the account, viewers too.
  void removeDevice(const std::string& deviceId, const QString& name);
  void logout();
  void deleteAccountPermanently();
  void activateLocalHost();
  void stopLocalHost();
  void resetPermissions();
  void requestScreenCapturePermission();
  void requestAccessibilityPermission();

 signals:
  void changed();
  // The approval dialog: the code to confirm elsewhere and the approval page with it filled in.
  void approvalWaitStarted(const QString& hostName, const QString& shortCode, const QUrl& approvalPage);
  // The wait ended without an approval (cancelled or failed).
  void approvalWaitEnded();
  // Approved: open the session.
  void sessionRequested(const RemoteHostDevice& host, const SessionApproval& approval);
  void pairingCodeReady(const QString& code);
  // The PIN editor is to be cleared (after a successful enabling).
  void hostPinCleared();

 private:
  void followLocalHost();
  void runStartupLink();
  void fillHostNameIfEmpty(bool firstStatus);
  void refreshDevicesQuietly();
  void showNotice(const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(3'000));

  AppContext& context_;
  DesktopMode mode_ = DesktopMode::none;
  QString hostName_;
  QString hostPin_;
  bool firstStatusHandled_ = false;
  QPointer<Desktop2faApprovalWait> approvalWait_;
  std::optional<RemoteHostDevice> approvalHost_;
};

}  // namespace quorvex::viewer
