#pragma once

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QButtonGroup;

namespace quorvex::host {

class HostDashboardViewModel;

// The settings window's content: renders the view model and calls its actions.
class HostDashboardView : public QWidget {
  Q_OBJECT

 public:
  explicit HostDashboardView(HostDashboardViewModel& model, QWidget* parent = nullptr);

 private:
  void render();
  QWidget* buildHeader();
  QWidget* buildBanner();
  QWidget* buildPermissionSection();
  QWidget* buildPinSection();
  QWidget* buildAccountSection();
  QWidget* buildFooter();

  // Not owned, and used by every button handler, so the model must outlive the view.
  HostDashboardViewModel& model_;

  QLabel* status_ = nullptr;
  QPushButton* blockNow_ = nullptr;
  QFrame* banner_ = nullptr;
  QLabel* bannerIcon_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QLabel* backend_ = nullptr;
  QLabel* screenTitle_ = nullptr;
  QLabel* accessibilityTitle_ = nullptr;
  QLabel* screenState_ = nullptr;
  QPushButton* screenGrant_ = nullptr;
  QLabel* accessibilityState_ = nullptr;
  QPushButton* accessibilityGrant_ = nullptr;
  QCheckBox* launchAtLogin_ = nullptr;
  QLabel* pinBadge_ = nullptr;
  QLineEdit* deviceName_ = nullptr;
  QLineEdit* pinInput_ = nullptr;
  QStackedWidget* accountPages_ = nullptr;
  QLabel* linkedAccount_ = nullptr;
  QButtonGroup* authTabs_ = nullptr;
  QStackedWidget* authPages_ = nullptr;
  QLineEdit* pairingCode_ = nullptr;
  QLineEdit* relayUrl_ = nullptr;
  QPushButton* relaySave_ = nullptr;
  QString relayShown_;  // the field follows the relay when it changes, not while typed in
  QPushButton* claim_ = nullptr;
  QList<QPushButton*> providerButtons_;
};

}  // namespace quorvex::host
