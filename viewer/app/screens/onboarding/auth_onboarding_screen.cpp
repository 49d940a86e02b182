#include "viewer/app/screens/onboarding/auth_onboarding_screen.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "viewer/app/brand/brand_card.hpp"
#include "viewer/app/brand/product_mark.hpp"
#include "viewer/app/brand/showcase_illustration.hpp"
#include "viewer/app/brand/spinner.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/dialogs/demo_login_dialog.hpp"
#include "viewer/app/screens/dialogs/relay_address_dialog.hpp"
#include "viewer/app/screens/session/toast_overlay.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {
namespace {

const char* const kFeatureBadges[] = {"빠른 직접 연결", "은행·금융앱 충돌 없음", "화면 서버 미저장"};

QWidget* featureBadgeRow(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (const char* badge : kFeatureBadges) {
    auto* label = makeLabel(QStringLiteral("✓ ") + QString::fromUtf8(badge), style_role::kChip, row);
    label->setWordWrap(false);
    layout->addWidget(label);
  }
  layout->addStretch(1);
  return row;
}

}  // namespace

AuthOnboardingScreen::AuthOnboardingScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), viewModel_(context.client) {
  setObjectName(QStringLiteral("authOnboardingScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_);
  connect(&viewModel_, &AuthOnboardingViewModel::changed, this, &AuthOnboardingScreen::render);
  connect(&viewModel_, &AuthOnboardingViewModel::notice, this, [this](const QString& text) {
    if (context_.showNotice) context_.showNotice(text, std::chrono::milliseconds(ToastOverlay::kVisibleMs));
  });
  connect(&viewModel_, &AuthOnboardingViewModel::relayKept, this, [this](const QString& relay) {
    render();
    if (context_.showNotice) {
      context_.showNotice(QStringLiteral("릴레이 주소를 저장했습니다: ") + relay,
                          std::chrono::milliseconds(ToastOverlay::kVisibleMs));
    }
  });
  rebuild(onboardingLayoutFor(width()));
}

void AuthOnboardingScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const OnboardingLayout wanted = onboardingLayoutFor(event->size().width());
  // The compact picture also follows the window's height.
  if (wanted != layout_ || (wanted == OnboardingLayout::compact && (event->oldSize().height() < 720) != (event->size().height() < 720))) {
    rebuild(wanted);
  }
}

void AuthOnboardingScreen::rebuild(OnboardingLayout layout) {
  layout_ = layout;
  signInButtons_.clear();
  auto* content = new QWidget();
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  if (layout == OnboardingLayout::wide) {
    auto* inner = new QWidget(content);
    inner->setMaximumWidth(kWideContentMaxWidth);
    auto* innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(36);
    innerLayout->addWidget(buildShowcase(inner), 1);
    QWidget* card = buildSignInCard(layout, inner);
    card->setFixedWidth(kWideSignInCardWidth);
    innerLayout->addWidget(card, 0, Qt::AlignVCenter);
    row->addWidget(inner, 10);
  } else {
    QWidget* card = buildSignInCard(layout, content);
    card->setMaximumWidth(kCompactContentMaxWidth);
    row->addWidget(card, 10);
  }
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  scroll_->setWidget(content);  // the previous layout's widgets go with it
  built_ = true;
  render();
}

QWidget* AuthOnboardingScreen::buildShowcase(QWidget* parent) {
  auto* showcase = new QWidget(parent);
  showcase->setObjectName(QStringLiteral("onboardingShowcase"));
  auto* layout = new QVBoxLayout(showcase);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* picture = new ShowcaseIllustration(showcase);
  picture->setFixedHeight(190);
  layout->addWidget(picture);
  auto* pill = makeLabel(QStringLiteral("Windows · Mac · iPhone · Android 통합"), style_role::kPill, showcase);
  pill->setWordWrap(false);
  layout->addWidget(pill, 0, Qt::AlignLeft);
  layout->addWidget(makeLabel(QStringLiteral("내 컴퓨터 화면을\n어디서나 내 눈앞에"), style_role::kHeadline, showcase));
  layout->addWidget(makeLabel(QStringLiteral("월 구독료 없이, 같은 계정으로 로그인한 내 PC와 Mac에만 직접 연결됩니다. "
                                             "외부 서버에 화면이 남지 않아 빠르고 안심할 수 있습니다."),
                              style_role::kMuted, showcase));
  layout->addWidget(featureBadgeRow(showcase));
  return showcase;
}

QWidget* AuthOnboardingScreen::buildSignInCard(OnboardingLayout layout, QWidget* parent) {
  auto* card = new BrandCard(parent);
  card->setObjectName(QStringLiteral("signInCard"));
  auto* column = new QVBoxLayout(card);
  column->setSpacing(12);

  if (layout == OnboardingLayout::compact) {
    const int pictureHeight = compactPictureHeight(window() ? window()->height() : height());
    if (pictureHeight > 0) {
      auto* picture = new ShowcaseIllustration(card);
      picture->setFixedHeight(pictureHeight);
      column->addWidget(picture);
    }
  }

  auto* brandRow = new QHBoxLayout();
  brandRow->setSpacing(10);
  brandRow->addWidget(new ProductMark(40, card));
  auto* names = new QVBoxLayout();
  names->setSpacing(4);
  auto* pill = makeLabel(QStringLiteral("HALVERN STUDIO · 쿼벡스"), style_role::kPill, card);
  pill->setWordWrap(false);
  names->addWidget(pill, 0, Qt::AlignLeft);
  auto* name = makeLabel(QStringLiteral("Quorvex <span style=\"color:#a9b4d0; font-size:15px; font-weight:500;\">쿼벡스</span>"),
                         style_role::kTitle, card);
  name->setTextFormat(Qt::RichText);
  names->addWidget(name);
  brandRow->addLayout(names, 1);
  column->addLayout(brandRow);

  if (layout == OnboardingLayout::compact) {
    column->addWidget(makeLabel(QStringLiteral("월 구독료 없이, 내 계정으로 로그인한 PC와 Mac을 어디서나 내 눈앞에 있는 것처럼 "
                                               "안전하게 제어하세요."),
                                style_role::kMuted, card));
    column->addWidget(featureBadgeRow(card));
  } else {
    column->addWidget(makeLabel(QStringLiteral("사용할 기기 이름을 확인하고 로그인해 시작하세요."), style_role::kMuted, card));
  }

  column->addSpacing(4);
  column->addWidget(makeLabel(QStringLiteral("이 기기 이름"), nullptr, card));
  deviceName_ = new QLineEdit(viewModel_.deviceName(), card);
  deviceName_->setObjectName(QStringLiteral("deviceNameField"));
  connect(deviceName_, &QLineEdit::textChanged, &viewModel_, &AuthOnboardingViewModel::setDeviceName);
  column->addWidget(deviceName_);
  column->addSpacing(4);

  struct ButtonSpec {
    const char* text;
    const char* role;
    const char* objectName;
    SocialProvider provider;
  };
  const ButtonSpec specs[] = {
      {" Apple로 계속하기", style_role::kApple, "appleSignInButton", SocialProvider::apple},
      {"카카오로 3초 만에 시작하기", style_role::kKakao, "kakaoSignInButton", SocialProvider::kakao},
      {"Google로 계속하기", style_role::kGoogle, "googleSignInButton", SocialProvider::google},
  };
  for (const ButtonSpec& spec : specs) {
    auto* button = makeButton(QString::fromUtf8(spec.text).trimmed(), spec.role, QString::fromLatin1(spec.objectName), card);
    button->setMinimumHeight(44);
    const SocialProvider provider = spec.provider;
    connect(button, &QPushButton::clicked, this, [this, provider] { viewModel_.signInWith(provider); });
    column->addWidget(button);
    signInButtons_.push_back(button);
  }

  progressRow_ = new QWidget(card);
  progressRow_->setObjectName(QStringLiteral("signInProgressRow"));
  auto* progress = new QHBoxLayout(progressRow_);
  progress->setContentsMargins(0, 2, 0, 2);
  progress->addWidget(new Spinner(18, QColor(0x8f, 0xb1, 0xff), progressRow_));
  progressText_ = makeLabel(QString(), style_role::kMuted, progressRow_);
  progressText_->setObjectName(QStringLiteral("signInProgressText"));
  progress->addWidget(progressText_, 1);
  auto* cancel = makeButton(QStringLiteral("취소"), style_role::kLink, QStringLiteral("signInCancelButton"), progressRow_);
  connect(cancel, &QPushButton::clicked, &viewModel_, &AuthOnboardingViewModel::cancelSignIn);
  progress->addWidget(cancel);
  column->addWidget(progressRow_);

  // The sign-in page's address, for when no browser came up: copy it into any browser.
  addressRow_ = new QWidget(card);
  addressRow_->setObjectName(QStringLiteral("signInAddressRow"));
  auto* addressColumn = new QVBoxLayout(addressRow_);
  addressColumn->setContentsMargins(0, 0, 0, 0);
  addressColumn->setSpacing(6);
  addressHint_ = makeLabel(QString(), style_role::kMuted, addressRow_);
  addressColumn->addWidget(addressHint_);
  auto* addressLine = new QHBoxLayout();
  addressField_ = new QLineEdit(addressRow_);
  addressField_->setObjectName(QStringLiteral("signInAddressField"));
  addressField_->setReadOnly(true);
  auto* copy = makeButton(QStringLiteral("주소 복사"), style_role::kSecondary, QStringLiteral("copySignInAddressButton"),
                          addressRow_);
  connect(copy, &QPushButton::clicked, this, [this] {
    QGuiApplication::clipboard()->setText(addressField_->text());
    addressField_->selectAll();
    if (context_.showNotice) {
      context_.showNotice(QStringLiteral("로그인 주소를 복사했습니다. 브라우저의 주소창에 붙여 넣어 주세요."),
                          std::chrono::milliseconds(ToastOverlay::kVisibleMs));
    }
  });
  addressLine->addWidget(addressField_, 1);
  addressLine->addWidget(copy);
  addressColumn->addLayout(addressLine);
  column->addWidget(addressRow_);

  // A sign-in that could not reach the relay: which address failed, and the way to another.
  relayFailureRow_ = new QWidget(card);
  relayFailureRow_->setObjectName(QStringLiteral("relayFailureRow"));
  auto* failureLine = new QHBoxLayout(relayFailureRow_);
  failureLine->setContentsMargins(0, 0, 0, 0);
  relayFailureText_ = makeLabel(QString(), nullptr, relayFailureRow_);
  relayFailureText_->setObjectName(QStringLiteral("relayFailureLabel"));
  relayFailureText_->setStyleSheet(QStringLiteral("color: #ffb86b;"));
  auto* changeRelay = makeButton(QStringLiteral("릴레이 변경"), style_role::kSecondary,
                                 QStringLiteral("relayFailureChangeButton"), relayFailureRow_);
  connect(changeRelay, &QPushButton::clicked, this, &AuthOnboardingScreen::openRelayDialog);
  failureLine->addWidget(relayFailureText_, 1);
  failureLine->addWidget(changeRelay, 0, Qt::AlignVCenter);
  column->addWidget(relayFailureRow_);

  auto* divider = new QFrame(card);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #2c3a62;"));
  column->addWidget(divider);

  auto* links = new QHBoxLayout();
  links->setSpacing(4);
  links->addStretch(1);
  auto* privacy = makeButton(QStringLiteral("개인정보처리방침"), style_role::kLink, QStringLiteral("privacyLink"), card);
  auto* support = makeButton(QStringLiteral("고객지원"), style_role::kLink, QStringLiteral("supportLink"), card);
  demoLink_ = makeButton(QStringLiteral("데모 로그인"), style_role::kLink, QStringLiteral("demoLoginLink"), card);
  connect(privacy, &QPushButton::clicked, this, [this] { openServicePage(QStringLiteral("/Quorvex/privacy")); });
  connect(support, &QPushButton::clicked, this, [this] { openServicePage(QStringLiteral("/Quorvex/support")); });
  connect(demoLink_, &QPushButton::clicked, this, &AuthOnboardingScreen::openDemoLoginDialog);
  links->addWidget(privacy);
  links->addWidget(support);
  links->addWidget(demoLink_);
  links->addStretch(1);
  column->addLayout(links);

  // Where this viewer signs in; a packaged install may have named it in /etc/quorvex/relay-url.
  auto* relayRow = new QHBoxLayout();
  relayRow->setSpacing(4);
  relayRow->addStretch(1);
  relayAddress_ = makeLabel(QString(), style_role::kMuted, card);
  relayAddress_->setObjectName(QStringLiteral("relayAddressLabel"));
  relayAddress_->setWordWrap(false);
  relayLink_ = makeButton(QStringLiteral("변경"), style_role::kLink, QStringLiteral("changeRelayButton"), card);
  connect(relayLink_, &QPushButton::clicked, this, &AuthOnboardingScreen::openRelayDialog);
  relayRow->addWidget(relayAddress_);
  relayRow->addWidget(relayLink_);
  relayRow->addStretch(1);
  column->addLayout(relayRow);
  return card;
}

void AuthOnboardingScreen::render() {
  if (!built_) return;
  const bool busy = viewModel_.signInBusy();
  for (QPushButton* button : signInButtons_) button->setEnabled(!busy);
  demoLink_->setEnabled(!busy);
  progressRow_->setVisible(busy);
  progressText_->setText(viewModel_.progressText());
  const bool offerAddress = busy && viewModel_.signInAddress().isValid();
  addressRow_->setVisible(offerAddress);
  if (offerAddress) {
    addressHint_->setText(viewModel_.signInAddressHint());
    addressField_->setText(viewModel_.signInAddress().toString(QUrl::FullyEncoded));
    addressField_->setCursorPosition(0);
  }
  relayFailureRow_->setVisible(!busy && !viewModel_.relayFailure().isEmpty());
  relayFailureText_->setText(QStringLiteral("⚠ ") + viewModel_.relayFailure());
  relayAddress_->setText(QStringLiteral("릴레이: ") + viewModel_.relayAddress());
  relayLink_->setEnabled(!busy);
}

void AuthOnboardingScreen::openRelayDialog() {
  if (viewModel_.signInBusy() || relayDialog_) return;
  relayDialog_ = new RelayAddressDialog(viewModel_, this);
  relayDialog_->setAttribute(Qt::WA_DeleteOnClose);
  connect(relayDialog_, &QDialog::finished, this, [this](int) { relayDialog_ = nullptr; });
  relayDialog_->open();
}

void AuthOnboardingScreen::openServicePage(const QString& path) {
  if (context_.openUrl) context_.openUrl(QUrl(context_.client.endpoints().webOrigin + path));
}

void AuthOnboardingScreen::openDemoLoginDialog() {
  if (viewModel_.signInBusy() || demoDialog_) return;
  demoDialog_ = new DemoLoginDialog(this);
  demoDialog_->setAttribute(Qt::WA_DeleteOnClose);
  connect(demoDialog_, &QDialog::finished, this, [this](int) {
    if (demoDialog_ && demoDialog_->credentials()) {
      const DemoCredentials credentials = *demoDialog_->credentials();
      viewModel_.signInWithDemoAccount(credentials.email, credentials.password);
    }
    demoDialog_ = nullptr;
  });
  demoDialog_->open();
}

}  // namespace quorvex::viewer
