#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "viewer/app/screens/app_context.hpp"
#include "viewer/app/screens/dialogs/approval_wait_dialog.hpp"
#include "viewer/app/screens/dashboard/host_card.hpp"
#include "viewer/app/screens/dashboard/device_dashboard_view_model.hpp"
#include "viewer/app/services/account_device.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorvex::viewer {

class LocalHostPanel;
class PulsingDot;

// The signed-in person's screen: what this computer is for (role chooser), the list of the
// account's computers with the connect flow, or this computer as a host; the title bar with
// refresh and the account sheet. Asks the root to open a session once one is approved.
class DeviceDashboardScreen : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceDashboardScreen(AppContext& context, QWidget* parent = nullptr);
  ~DeviceDashboardScreen() override;

  DeviceDashboardViewModel& viewModel() { return viewModel_; }
  ApprovalWaitDialog* approvalDialog() const { return approvalDialog_; }
  bool roleCardsSideBySide() const { return roleCardsSideBySide_; }

  void showHostPairingDialog();
  void confirmRevokeDevice(const RemoteHostDevice& host);
  void confirmRemoveAccountDevice(const AccountDevice& device);
  void openAccountSettingsSheet();
  void confirmPermanentAccountDeletion();

 signals:
  void sessionRequested(const RemoteHostDevice& host, const SessionApproval& approval);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildTitleBar();
  void rebuildBody();
  QWidget* buildRoleChooser(QWidget* parent);
  QWidget* buildModeSwitcher(QWidget* parent);
  QWidget* buildHostList(QWidget* parent);
  void render();
  void renderHostList();
  void placeFloatingButton();
  void showApprovalDialog(const QString& hostName, const QString& shortCode, const QUrl& approvalPage);
  void closeApprovalDialog();

  AppContext& context_;
  DeviceDashboardViewModel viewModel_;
  DesktopMode builtMode_ = DesktopMode::none;
  bool builtSideBySide_ = false;
  bool roleCardsSideBySide_ = false;
  bool bodyBuilt_ = false;

  QLabel* title_;
  QPushButton* switchMode_;
  QScrollArea* scroll_;
  QPushButton* floatingPairing_;
  QPointer<ApprovalWaitDialog> approvalDialog_;

  // Widgets of the current body.
  QLabel* viewerRoleStatus_ = nullptr;
  QLabel* hostRoleStatus_ = nullptr;
  QPushButton* viewerTab_ = nullptr;
  QPushButton* hostTab_ = nullptr;
  QLabel* onlinePill_ = nullptr;
  QLabel* hostListHeading_ = nullptr;
  PulsingDot* liveDot_ = nullptr;
  QVBoxLayout* hostCards_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QList<QPointer<HostCard>> cards_;
  std::vector<std::string> shownHostIds_;
};

}  // namespace quorvex::viewer
