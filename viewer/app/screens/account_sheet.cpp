#include "viewer/app/screens/account_sheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "viewer/app/brand/brand_card.hpp"
#include "viewer/app/brand/product_mark.hpp"
#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

AccountSheet::AccountSheet(const QString& displayName, Actions actions, QWidget* parent)
    : BrandDialog(parent, Placement::bottomSheet) {
  setObjectName(QStringLiteral("accountSheet"));
  auto* header = new QHBoxLayout();
  header->addWidget(new ProductMark(32, this));
  header->addWidget(makeLabel(QStringLiteral("계정 및 설정 · ") + displayName, style_role::kTitle, this), 1);
  content()->addLayout(header);

  auto* box = new BrandCard(this);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->addWidget(makeLabel(QStringLiteral("안전한 내 기기 전용 연결"), nullptr, box));
  boxLayout->addWidget(makeLabel(QStringLiteral("• 같은 계정으로 로그인한 내 기기끼리만 연결됩니다.\n"
                                                "• 원격 화면과 마우스·키보드 조작은 외부 서버에 저장되지 않습니다."),
                                 style_role::kMuted, box));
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
  // Close first; the action may replace the whole screen under the sheet.
  const auto closeThen = [this](std::function<void()> action) {
    return [this, action] {
      accept();
      // Later, and only while the screen that opened the sheet is still there.
      if (action && parentWidget()) QTimer::singleShot(0, parentWidget(), action);
    };
  };
  connect(logout, &QPushButton::clicked, this, closeThen(actions.logout));
  connect(remove, &QPushButton::clicked, this, closeThen(actions.askPermanentDeletion));
}

}  // namespace quorvex::viewer
