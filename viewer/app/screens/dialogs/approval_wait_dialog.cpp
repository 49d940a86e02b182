#include "viewer/app/screens/dialogs/approval_wait_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/app/brand/radar_mark.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/dialogs/qr_code_image.hpp"

namespace quorvex::viewer {

ApprovalWaitDialog::ApprovalWaitDialog(const QString& shortCode, const QUrl& approvalPage, QWidget* parent)
    : BrandDialog(parent, Placement::centre, false), shortCode_(shortCode), approvalPage_(approvalPage) {
  setObjectName(QStringLiteral("approvalWaitDialog"));
  setFixedWidth(520);
  QVBoxLayout* column = content();
  auto* title = makeLabel(QStringLiteral("📱 스마트폰에서 접속 승인"), style_role::kTitle, this);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  column->addWidget(new RadarMark(96, this), 0, Qt::AlignHCenter);
  auto* guide = makeLabel(QStringLiteral("스마트폰에서 Quorvex 앱을 열고 상단의 [컴퓨터 접속 승인] 버튼을 눌러 아래 6자리 코드를 "
                                         "입력해 주세요."),
                          style_role::kMuted, this);
  guide->setAlignment(Qt::AlignCenter);
  column->addWidget(guide);
  auto* code = makeLabel(shortCode, style_role::kCode, this);
  code->setObjectName(QStringLiteral("approvalShortCode"));
  code->setAlignment(Qt::AlignCenter);
  code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(code);

  // The same code on the relay's approval page, for a phone's camera or another browser.
  auto* pageRow = new QHBoxLayout();
  pageRow->setSpacing(16);
  auto* qr = new QLabel(this);
  qr->setObjectName(QStringLiteral("approvalQrCode"));
  const QImage image = qrCodeImage(approvalPage.toString(QUrl::FullyEncoded).toUtf8(), 4);
  qr->setPixmap(QPixmap::fromImage(image));
  qr->setFixedSize(image.size());
  pageRow->addWidget(qr, 0, Qt::AlignTop);
  auto* pageText = new QVBoxLayout();
  pageText->addWidget(makeLabel(QStringLiteral("휴대폰 카메라로 QR 코드를 비추거나 아래 주소에서 계정으로 승인할 수 있습니다."),
                                style_role::kMuted, this));
  auto* address = makeLabel(approvalPage.toString(), nullptr, this);
  address->setObjectName(QStringLiteral("approvalPageAddress"));
  address->setTextInteractionFlags(Qt::TextSelectableByMouse);
  address->setStyleSheet(QStringLiteral("color: #8fb1ff; font-size: 13px;"));
  pageText->addWidget(address);
  pageText->addStretch(1);
  pageRow->addLayout(pageText, 1);
  column->addLayout(pageRow);

  auto* cancel = makeButton(QStringLiteral("취소"), style_role::kSecondary, QStringLiteral("approvalCancelButton"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  column->addWidget(cancel);
}

}  // namespace quorvex::viewer
