#pragma once

#include <QWidget>

#include "viewer/app/screens/app_context.hpp"
#include "viewer/app/screens/onboarding/auth_onboarding_view_model.hpp"
#include "viewer/app/screens/onboarding/onboarding_layout.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace quorvex::viewer {

class DemoLoginDialog;
class RelayAddressDialog;

// The sign-in screen: names this computer and signs the person in through the relay's
// sign-in page in the browser, or with a demo account. Wide from 880 pixels on (a showcase
// beside the card), compact below (the card alone).
class AuthOnboardingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AuthOnboardingScreen(AppContext& context, QWidget* parent = nullptr);

  AuthOnboardingViewModel& viewModel() { return viewModel_; }
  OnboardingLayout currentLayout() const { return layout_; }
  // The open demo dialog, if any.
  DemoLoginDialog* demoDialog() const { return demoDialog_; }
  void openDemoLoginDialog();
  // The open relay dialog, if any.
  RelayAddressDialog* relayDialog() const { return relayDialog_; }
  void openRelayDialog();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild(OnboardingLayout layout);
  QWidget* buildSignInCard(OnboardingLayout layout, QWidget* parent);
  QWidget* buildShowcase(QWidget* parent);
  void render();
  void openServicePage(const QString& path);

  AppContext& context_;
  AuthOnboardingViewModel viewModel_;
  OnboardingLayout layout_ = OnboardingLayout::compact;
  bool built_ = false;
  QScrollArea* scroll_;
  DemoLoginDialog* demoDialog_ = nullptr;
  RelayAddressDialog* relayDialog_ = nullptr;
  // Widgets of the current layout.
  QLineEdit* deviceName_ = nullptr;
  QList<QPushButton*> signInButtons_;
  QWidget* progressRow_ = nullptr;
  QLabel* progressText_ = nullptr;
  QWidget* addressRow_ = nullptr;
  QLabel* addressHint_ = nullptr;
  QLineEdit* addressField_ = nullptr;
  QWidget* relayFailureRow_ = nullptr;
  QLabel* relayFailureText_ = nullptr;
  QPushButton* demoLink_ = nullptr;
  QLabel* relayAddress_ = nullptr;
  QPushButton* relayLink_ = nullptr;
};

}  // namespace quorvex::viewer
