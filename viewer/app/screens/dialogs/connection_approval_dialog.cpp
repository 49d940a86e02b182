/*
 * Asks the user to approve or refuse a connection from another device, and passes the answer on
 * without sending anything itself. Typing in the code field switches the approve button on or off,
 * and pressing that button emits approveRequested with the code. The dialog stays open after that,
 * so its owner can lock the controls with setSending and report an error with showFailure.
 * Refusing closes it through reject().
 */
#include "viewer/app/screens/dialogs/connection_approval_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "viewer/app/brand/radar_mark.hpp"
#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

ConnectionApprovalDialog::ConnectionApprovalDialog(const QString& requestingDeviceName, const QString& hostName,
                                                   QWidget* parent)
    : BrandDialog(parent, Placement::centre, false) {
  setObjectName(QStringLiteral("connectionApprovalDialog"));
  setFixedWidth(460);
  auto* title = makeLabel(QStringLiteral("🔐 컴퓨터 접속 승인"), style_role::kTitle, this);
  title->setAlignment(Qt::AlignCenter);
  content()->addWidget(title);
  content()->addWidget(new RadarMark(72, this), 0, Qt::AlignHCenter);
  QString request = QStringLiteral("‘%1’ 기기가 접속을 요청했습니다.").arg(requestingDeviceName);
  // Each name is filled into its own template before the two are joined, so a device name that
  // contains "%1" is not replaced by the host name.
  if (!hostName.isEmpty()) request += QStringLiteral("\n대상 컴퓨터: ‘%1’").arg(hostName);
  auto* requestLine = makeLabel(request, nullptr, this);
  requestLine->setObjectName(QStringLiteral("approvalRequestText"));
  // The names come from outside this dialog; as plain text, a name such as "<b>PC</b>" is shown
  // literally instead of being read as markup.
  requestLine->setTextFormat(Qt::PlainText);
  requestLine->setAlignment(Qt::AlignCenter);
  content()->addWidget(requestLine);
  auto* guide = makeLabel(QStringLiteral("본인이 요청한 접속이 맞다면, 요청한 기기 화면에 표시된 6자리 코드를 입력하고 승인해 주세요."),
                          style_role::kMuted, this);
  guide->setAlignment(Qt::AlignCenter);
  content()->addWidget(guide);
  code_ = new QLineEdit(this);
  code_->setObjectName(QStringLiteral("approvalCodeField"));
  code_->setAlignment(Qt::AlignCenter);
  code_->setMaxLength(6);
  // Letters are refused while typing, but a short entry such as "123" is still valid here; the
  // length of six is enforced through the approve button.
  code_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), code_));
  code_->setPlaceholderText(QStringLiteral("6자리 코드"));
  code_->setStyleSheet(QStringLiteral("font-size: 26px; letter-spacing: 6px; font-weight: 700;"));
  content()->addWidget(code_);
  failure_ = makeLabel(QString(), nullptr, this);
  failure_->setObjectName(QStringLiteral("approvalFailure"));
  failure_->setStyleSheet(QStringLiteral("color: #ff8a80;"));
  failure_->setAlignment(Qt::AlignCenter);
  failure_->hide();
  content()->addWidget(failure_);
  auto* buttons = new QHBoxLayout();
  refuse_ = makeButton(QStringLiteral("거절"), style_role::kSecondary, QStringLiteral("approvalRefuseButton"), this);
  approve_ = makeButton(QStringLiteral("접속 승인"), style_role::kPrimary, QStringLiteral("approvalApproveButton"), this);
  approve_->setEnabled(false);
  buttons->addWidget(refuse_, 1);
  buttons->addWidget(approve_, 1);
  content()->addLayout(buttons);
  connect(code_, &QLineEdit::textChanged, this, [this](const QString& text) { approve_->setEnabled(text.size() == 6); });
  connect(refuse_, &QPushButton::clicked, this, &QDialog::reject);
  connect(approve_, &QPushButton::clicked, this, [this] { emit approveRequested(enteredCode()); });
  // click() does nothing on a disabled button, so Enter with fewer than six digits, or while
  // sending, emits nothing.
  connect(code_, &QLineEdit::returnPressed, approve_, &QPushButton::click);
}

QString ConnectionApprovalDialog::enteredCode() const { return code_->text().trimmed(); }

void ConnectionApprovalDialog::setSending(bool sending) {
  // Ending the sending state checks the length again, so the button does not come back for an
  // incomplete code.
  approve_->setEnabled(!sending && code_->text().size() == 6);
  refuse_->setEnabled(!sending);
  code_->setEnabled(!sending);
}

void ConnectionApprovalDialog::showFailure(const QString& text) {
  failure_->setText(text);
  failure_->setVisible(!text.isEmpty());
  // The width is fixed, so showing or hiding the message changes the height the dialog needs.
  adjustSize();
}

}  // namespace quorvex::viewer
