#include "viewer/app/screens/dashboard/account_sheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "viewer/app/brand/brand_card.hpp"
#include "viewer/app/brand/product_mark.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/dashboard/device_dashboard_view_model.hpp"
#include "viewer/app/screens/quorvex_app.hpp"

namespace quorvex::viewer {

AccountSheet::AccountSheet(const QString& displayName, const std::vector<AccountDevice>& devices,
                           const std::string& thisDeviceId, const QString& relayAddress, Actions actions,
                           QWidget* parent)
    : BrandDialog(parent, Placement::bottomSheet) {
  setObjectName(QStringLiteral("accountSheet"));
  auto* header = new QHBoxLayout();
  header->addWidget(new ProductMark(32, this));
  header->addWidget(makeLabel(QStringLiteral("계정 및 설정 · ") + displayName, style_role::kTitle, this), 1);
  content()->addLayout(header);
  // Close first; the action may replace the whole screen under the sheet.
  const auto closeThen = [this](std::function<void()> action) {
    accept();
    // Later, and only while the screen that opened the sheet is still there.
    if (action && parentWidget()) QTimer::singleShot(0, parentWidget(), action);
  };
  addDeviceList(devices, thisDeviceId, closeThen, actions.askDeviceRemoval);

  auto* box = new BrandCard(this);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->addWidget(makeLabel(QStringLiteral("안전한 내 기기 전용 연결"), nullptr, box));
  boxLayout->addWidget(makeLabel(QStringLiteral("• 같은 계정으로 로그인한 내 기기끼리만 연결됩니다.\n"
                                                "• 원격 화면과 마우스·키보드 조작은 외부 서버에 저장되지 않습니다."),
                                 style_role::kMuted, box));
  // A session belongs to its relay: another one is chosen signed out, on the sign-in screen.
  auto* relay = makeLabel(QStringLiteral("릴레이: ") + relayAddress +
                              QStringLiteral("\n다른 릴레이를 쓰려면 로그아웃한 뒤 로그인 화면의 [변경]에서 고를 수 있습니다."),
                          style_role::kMuted, box);
  relay->setObjectName(QStringLiteral("accountRelayLabel"));
  boxLayout->addWidget(relay);
  content()->addWidget(box);

  auto* privacy = makeButton(QStringLiteral("개인정보처리방침 및 서비스 안내"), style_role::kSecondary,
                             QStringLiteral("accountPrivacyButton"), this);
  auto* logout = makeButton(QStringLiteral("로그아웃"), style_role::kSecondary, QStringLiteral("logoutButton"), this);
  auto* remove = makeButton(QStringLiteral("계정 영구 삭제 (회원 탈퇴)"), style_role::kDanger,
                            QStringLiteral("deleteAccountButton"), this);
  content()->addWidget(privacy);
  content()->addWidget(logout);
  content()->addWidget(remove);
  content()->addWidget(makeLabel(QStringLiteral("등록된 모든 컴퓨터 목록과 기기 연동 정보가 즉시 영구 삭제됩니다."),
                                 style_role::kMuted, this));

  connect(privacy, &QPushButton::clicked, this, [open = actions.openPrivacyPage] {
    if (open) open();
  });
  connect(logout, &QPushButton::clicked, this, [closeThen, action = actions.logout] { closeThen(action); });
  connect(remove, &QPushButton::clicked, this,
          [closeThen, action = actions.askPermanentDeletion] { closeThen(action); });
}

void AccountSheet::addDeviceList(const std::vector<AccountDevice>& devices, const std::string& thisDeviceId,
                                 const std::function<void(std::function<void()>)>& closeThen,
                                 const std::function<void(const AccountDevice&)>& askRemoval) {
  auto* box = new BrandCard(this);
  box->setObjectName(QStringLiteral("accountDeviceList"));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->addWidget(makeLabel(QStringLiteral("내 계정의 기기 %1대").arg(devices.size()), nullptr, box));
  boxLayout->addWidget(makeLabel(QStringLiteral("모르는 기기가 있다면 바로 삭제하세요. 삭제하면 그 기기의 로그인이 즉시 끊깁니다."),
                                 style_role::kMuted, box));
  for (const AccountDevice& device : devices) {
    auto* row = new QHBoxLayout();
    const QString name = device.deviceName.empty() ? QStringLiteral("이름 없는 기기") : QString::fromStdString(device.deviceName);
    const QString status = device.isOnline ? QStringLiteral(" · 온라인") : QString();
    auto* text = new QVBoxLayout();
    text->setSpacing(0);
    text->addWidget(makeLabel(name, nullptr, box));
    text->addWidget(makeLabel(deviceRoleLabel(QString::fromStdString(device.role)) + QStringLiteral(" · ") +
                                  platformLabelFor(device.platform) + status,
                              style_role::kMuted, box));
    row->addLayout(text, 1);
    if (device.deviceId == thisDeviceId) {
      row->addWidget(makeLabel(QStringLiteral("현재 기기"), style_role::kMuted, box));
    } else {
      auto* removeButton = makeButton(QStringLiteral("삭제"), style_role::kDanger,
                                      QStringLiteral("removeDevice_") + QString::fromStdString(device.deviceId), box);
      connect(removeButton, &QPushButton::clicked, this, [closeThen, askRemoval, device] {
        if (askRemoval) closeThen([askRemoval, device] { askRemoval(device); });
      });
      row->addWidget(removeButton);
    }
    boxLayout->addLayout(row);
  }
  content()->addWidget(box);
}

}  // namespace quorvex::viewer
