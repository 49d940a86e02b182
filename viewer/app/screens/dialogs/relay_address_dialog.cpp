/*
 * Lets the user edit the relay address and leaves checking and keeping it to the shared view
 * model. Saving calls chooseRelay; the answer comes back as signals: changed refreshes the
 * controls, relayProblem shows a message and leaves the dialog open, and relayKept closes it. The
 * view model is held by reference and must outlive the dialog.
 */
#include "viewer/app/screens/dialogs/relay_address_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/onboarding/auth_onboarding_view_model.hpp"

namespace quorvex::viewer {

RelayAddressDialog::RelayAddressDialog(AuthOnboardingViewModel& viewModel, QWidget* parent)
    : QDialog(parent), viewModel_(viewModel) {
  setObjectName(QStringLiteral("relayAddressDialog"));
  setWindowTitle(QStringLiteral("릴레이 서버 주소"));
  setModal(true);
  setMinimumWidth(440);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 22, 24, 20);
  layout->setSpacing(10);
  layout->addWidget(makeLabel(QStringLiteral("릴레이 서버 주소"), style_role::kTitle, this));
  layout->addWidget(makeLabel(QStringLiteral("이 컴퓨터가 로그인하고 내 기기를 찾는 Quorvex 릴레이의 주소입니다. 저장하기 "
                                             "전에 릴레이가 응답하는지 확인합니다."),
                              style_role::kMuted, this));
  address_ = new QLineEdit(viewModel_.relayAddress(), this);
  address_->setObjectName(QStringLiteral("relayUrlField"));
  address_->setPlaceholderText(QStringLiteral("예: https://relay.example.com"));
  address_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
  layout->addWidget(address_);
  problem_ = makeLabel(QString(), nullptr, this);
  problem_->setObjectName(QStringLiteral("relayProblemLabel"));
  problem_->setStyleSheet(QStringLiteral("color: #ffb86b;"));
  problem_->hide();
  layout->addWidget(problem_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("취소"), style_role::kSecondary, QStringLiteral("relayCancelButton"), this);
  save_ = makeButton(QString(), style_role::kPrimary, QStringLiteral("relaySaveButton"), this);
  save_->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(save_);
  layout->addSpacing(6);
  layout->addLayout(buttons);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] {
    // The old message is hidden before the new attempt starts; hiding it afterwards could wipe out
    // a problem reported during the call itself.
    problem_->hide();
    viewModel_.chooseRelay(address_->text());
  });
  // With the dialog as receiver, these connections end when it is destroyed, although the view
  // model lives on.
  connect(&viewModel_, &AuthOnboardingViewModel::changed, this, &RelayAddressDialog::render);
  connect(&viewModel_, &AuthOnboardingViewModel::relayProblem, this, [this](const QString& text) {
    problem_->setText(QStringLiteral("⚠ ") + text);
    problem_->show();
  });
  connect(&viewModel_, &AuthOnboardingViewModel::relayKept, this, &QDialog::accept);
  // The save button was created without text, so this first call gives it its label and also picks
  // up a check that is already running.
  render();
}

// Derives the controls from the view model's busy flag alone, so it can be called at any time.
// While a check runs, the address and the save button are locked, but cancelling stays possible.
void RelayAddressDialog::render() {
  const bool busy = viewModel_.relayCheckBusy();
  save_->setText(busy ? QStringLiteral("확인 중...") : QStringLiteral("확인 후 저장"));
  save_->setEnabled(!busy);
  address_->setEnabled(!busy);
}

}  // namespace quorvex::viewer
