#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvex::viewer {

class AuthOnboardingViewModel;

// "릴레이 서버 주소": the address of the relay this viewer signs in to. It is kept only after
// the relay answered; until then the dialog stays open and says what failed.
class RelayAddressDialog : public QDialog {
 public:
  RelayAddressDialog(AuthOnboardingViewModel& viewModel, QWidget* parent = nullptr);

 private:
  void render();

  AuthOnboardingViewModel& viewModel_;
  QLineEdit* address_;
  QLabel* problem_;
  QPushButton* save_;
};

}  // namespace quorvex::viewer
