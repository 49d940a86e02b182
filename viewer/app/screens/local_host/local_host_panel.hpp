#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvex::viewer {

class DeviceDashboardViewModel;
class LocalHostController;
class PulsingDot;
class Spinner;

// "이 컴퓨터 원격 허용": the local host's state with the switch to turn it off, its name and
// PIN with the switch to turn it on, and what the host checks on this desktop before it can
// show the screen and take input. Redraws whenever the controller changes.
class LocalHostPanel : public QWidget {
 public:
  LocalHostPanel(DeviceDashboardViewModel& dashboard, LocalHostController& localHost, QWidget* parent = nullptr);

  void render();

 private:
  QWidget* buildStatusCard();
  QWidget* buildSettingsCard();
  QWidget* buildPermissionCard();

  DeviceDashboardViewModel& dashboard_;
  LocalHostController& localHost_;
  PulsingDot* light_;
  QLabel* paused_;
  QLabel* headline_;
  QLabel* statusText_;
  QPushButton* stop_;
  QLineEdit* name_;
  QLabel* pinLabel_;
  QLineEdit* pin_;
  QPushButton* enable_;
  Spinner* enableSpinner_;
  QLabel* screenRow_;
  QPushButton* screenCheck_;
  QLabel* accessibilityRow_;
  QPushButton* accessibilityCheck_;
  QWidget* recheckRow_;
  QPushButton* recheck_;
};

}  // namespace quorvex::viewer
