/*
 * Shows a pairing code that the caller has already obtained and lets the user copy it. Copying
 * leaves the dialog open, so it can be repeated; the confirm button closes it through accept().
 */
#include "viewer/app/screens/dialogs/host_pairing_dialog.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

HostPairingDialog::HostPairingDialog(const QString& pairingCode, std::function<void()> copied, QWidget* parent)
    : BrandDialog(parent) {
  setObjectName(QStringLiteral("hostPairingDialog"));
  setFixedWidth(500);
  content()->addWidget(makeLabel(QStringLiteral("🖥️ 다른 컴퓨터 간편 등록 코드"), style_role::kTitle, this));
  content()->addWidget(makeLabel(QStringLiteral("원격으로 연결할 다른 Windows PC 또는 Mac의 Quorvex 설정 화면에서 아래 1회용 "
                                                "코드(5분 유효)를 입력해 주세요."),
                                 style_role::kMuted, this));
  auto* code = makeLabel(pairingCode, style_role::kCode, this);
  code->setObjectName(QStringLiteral("pairingCode"));
  code->setStyleSheet(QStringLiteral("font-size: 28px; letter-spacing: 3px;"));
  code->setAlignment(Qt::AlignCenter);
  // Keeps the code on one line, so a break is not mistaken for part of it.
  code->setWordWrap(false);
  code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  content()->addWidget(code);
  auto* buttons = new QHBoxLayout();
  auto* copy = makeButton(QStringLiteral("코드 복사"), style_role::kSecondary, QStringLiteral("pairingCopyButton"), this);
  auto* done = makeButton(QStringLiteral("확인"), style_role::kPrimary, QStringLiteral("pairingDoneButton"), this);
  buttons->addWidget(copy, 1);
  buttons->addWidget(done, 1);
  content()->addLayout(buttons);
  // The code and the callback are captured by value, because the constructor's arguments are gone
  // by the time the button is pressed. The callback runs after the clipboard is set and may be
  // empty.
  connect(copy, &QPushButton::clicked, this, [pairingCode, copied = std::move(copied)] {
    QGuiApplication::clipboard()->setText(pairingCode);
    if (copied) copied();
  });
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace quorvex::viewer
