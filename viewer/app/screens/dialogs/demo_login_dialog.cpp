/*
 * Collects the e-mail and password of a demo account and hands them to the caller as a value; no
 * sign-in happens here. The login button stores both fields in credentials_ and then accepts,
 * while cancelling rejects and leaves credentials_ empty, so the caller can tell the two apart by
 * the optional alone.
 */
#include "viewer/app/screens/dialogs/demo_login_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

DemoLoginDialog::DemoLoginDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("demoLoginDialog"));
  setWindowTitle(QStringLiteral("데모 계정 로그인"));
  setModal(true);
  setMinimumWidth(380);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 22, 24, 20);
  layout->setSpacing(10);
  layout->addWidget(makeLabel(QStringLiteral("데모 계정 로그인"), style_role::kTitle, this));
  layout->addWidget(makeLabel(QStringLiteral("안내받은 데모 이메일과 비밀번호를 입력해 주세요."), style_role::kMuted, this));

  layout->addWidget(makeLabel(QStringLiteral("이메일"), nullptr, this));
  email_ = new QLineEdit(this);
  email_->setObjectName(QStringLiteral("demoEmailField"));
  // This is a placeholder, not a value: if the field is left untouched, the e-mail returned is
  // empty.
  email_->setPlaceholderText(QString::fromUtf8(kExampleEmail));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  layout->addWidget(email_);

  layout->addWidget(makeLabel(QStringLiteral("비밀번호"), nullptr, this));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("demoPasswordField"));
  password_->setEchoMode(QLineEdit::Password);
  layout->addWidget(password_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("취소"), style_role::kSecondary, QStringLiteral("demoCancelButton"), this);
  auto* signIn = makeButton(QStringLiteral("로그인"), style_role::kPrimary, QStringLiteral("demoLoginButton"), this);
  signIn->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(signIn);
  layout->addSpacing(6);
  layout->addLayout(buttons);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(signIn, &QPushButton::clicked, this, [this] {
    // Stored before accept(), because code that reacts to the dialog closing may read
    // credentials() at once. The e-mail loses surrounding spaces, but the password is kept exactly
    // as typed, since a space may belong to it.
    credentials_ = DemoCredentials{email_->text().trimmed(), password_->text()};
    accept();
  });
}

}  // namespace quorvex::viewer
