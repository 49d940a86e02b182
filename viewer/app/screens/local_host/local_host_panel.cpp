#include "viewer/app/screens/local_host/local_host_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "viewer/app/brand/brand_card.hpp"
#include "viewer/app/brand/brand_palette.hpp"
#include "viewer/app/brand/pulsing_dot.hpp"
#include "viewer/app/brand/spinner.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/dashboard/device_dashboard_view_model.hpp"
#include "viewer/app/screens/local_host/local_host_controller.hpp"

namespace quorvex::viewer {
namespace {

// On an X11 desktop nothing is granted: the host checks that it can open the display and
// read the screen, and that the XTest extension is there to inject input.
namespace linux_texts {
constexpr const char* kPermissionHeading = "2. 화면 공유 · 마우스/키보드 조작 확인 (X11)";
constexpr const char* kScreenOk = "화면 읽기 (X 디스플레이): 확인됨";
constexpr const char* kScreenMissing = "화면 읽기 (X 디스플레이): 확인 실패 (X 디스플레이를 열어 화면을 읽을 수 없습니다)";
constexpr const char* kAccessibilityOk = "마우스·키보드 입력 (XTest): 확인됨";
constexpr const char* kAccessibilityMissing = "마우스·키보드 입력 (XTest): 확인 실패 (X 서버에 XTest 확장이 없습니다)";
constexpr const char* kCheckAgain = "다시 확인";
constexpr const char* kRecheckHint =
    "Linux에서는 따로 허용할 권한이 없습니다. 호스트는 X 디스플레이를 열어 화면을 읽을 수 있는지, 마우스·키보드 입력을 위한 "
    "XTest 확장이 있는지 확인합니다. 데스크톱 세션을 바꿨다면 오른쪽 버튼으로 상태를 다시 확인해 주세요.";
constexpr const char* kRecheckAll = "모두 다시 확인";
}  // namespace linux_texts

QLabel* cardHeading(const QString& text, QWidget* parent) {
  auto* label = makeLabel(text, nullptr, parent);
  label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
  return label;
}

}  // namespace

LocalHostPanel::LocalHostPanel(DeviceDashboardViewModel& dashboard, LocalHostController& localHost, QWidget* parent)
    : QWidget(parent), dashboard_(dashboard), localHost_(localHost) {
  setObjectName(QStringLiteral("localHostPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(buildStatusCard());
  column->addWidget(buildSettingsCard());
  column->addWidget(buildPermissionCard());
  connect(&localHost_, &LocalHostController::changed, this, &LocalHostPanel::render);
  connect(&dashboard_, &DeviceDashboardViewModel::hostPinCleared, pin_, &QLineEdit::clear);
  render();
}

QWidget* LocalHostPanel::buildStatusCard() {
  auto* card = new BrandCard(this);
  card->setObjectName(QStringLiteral("localHostStatusCard"));
  auto* row = new QHBoxLayout(card);
  row->setSpacing(12);
  light_ = new PulsingDot(14, palette::kOnline, card);
  light_->setPulsing(true);
  paused_ = makeLabel(QStringLiteral("⏸"), nullptr, card);
  paused_->setStyleSheet(QStringLiteral("font-size: 24px;"));
  row->addWidget(light_);
  row->addWidget(paused_);
  auto* text = new QVBoxLayout();
  headline_ = makeLabel(QString(), nullptr, card);
  headline_->setObjectName(QStringLiteral("localHostHeadline"));
  headline_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  statusText_ = makeLabel(QString(), style_role::kMuted, card);
  statusText_->setObjectName(QStringLiteral("localHostStatusText"));
  text->addWidget(headline_);
  text->addWidget(statusText_);
  row->addLayout(text, 1);
  stop_ = makeButton(QStringLiteral("원격 허용 끄기"), style_role::kSecondary, QStringLiteral("stopHostButton"), card);
  connect(stop_, &QPushButton::clicked, &dashboard_, &DeviceDashboardViewModel::stopLocalHost);
  row->addWidget(stop_);
  return card;
}

QWidget* LocalHostPanel::buildSettingsCard() {
  auto* card = new BrandCard(this);
  card->setObjectName(QStringLiteral("localHostSettingsCard"));
  auto* column = new QVBoxLayout(card);
  column->setSpacing(10);
  column->addWidget(cardHeading(QStringLiteral("1. 컴퓨터 이름 및 6자리 비밀번호 설정"), card));
  column->addWidget(makeLabel(QStringLiteral("현재 로그인된 내 계정으로 바로 연결됩니다. 설정한 6자리 비밀번호는 외부 서버로 전송되지 "
                                             "않고 오직 이 컴퓨터 안에만 안전하게 보관됩니다."),
                              style_role::kMuted, card));
  column->addWidget(makeLabel(QStringLiteral("목록에 표시할 이 컴퓨터 이름"), nullptr, card));
  name_ = new QLineEdit(card);
  name_->setObjectName(QStringLiteral("hostNameField"));
  name_->setPlaceholderText(QStringLiteral("예: 거실 데스크톱 / 작업실 노트북"));
  connect(name_, &QLineEdit::textChanged, &dashboard_, &DeviceDashboardViewModel::setHostName);
  column->addWidget(name_);
  pinLabel_ = makeLabel(QString(), nullptr, card);
  column->addWidget(pinLabel_);
  pin_ = new QLineEdit(card);
  pin_->setObjectName(QStringLiteral("hostPinField"));
  pin_->setEchoMode(QLineEdit::Password);
  pin_->setMaxLength(6);
  pin_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), pin_));
  pin_->setInputMethodHints(Qt::ImhDigitsOnly);
  pin_->setPlaceholderText(QStringLiteral("숫자 6자리 (예: 123456)"));
  connect(pin_, &QLineEdit::textChanged, &dashboard_, &DeviceDashboardViewModel::setHostPin);
  column->addWidget(pin_);

  auto* buttonRow = new QHBoxLayout();
  enable_ = makeButton(QString(), style_role::kPrimary, QStringLiteral("enableHostButton"), card);
  enable_->setMinimumHeight(44);
  enableSpinner_ = new Spinner(18, Qt::white, enable_);
  enableSpinner_->move(14, 13);
  connect(enable_, &QPushButton::clicked, &dashboard_, &DeviceDashboardViewModel::activateLocalHost);
  buttonRow->addWidget(enable_);
  column->addLayout(buttonRow);
  return card;
}

QWidget* LocalHostPanel::buildPermissionCard() {
  auto* card = new BrandCard(this);
  card->setObjectName(QStringLiteral("localHostPermissionCard"));
  auto* column = new QVBoxLayout(card);
  column->setSpacing(10);
  column->addWidget(cardHeading(QString::fromUtf8(linux_texts::kPermissionHeading), card));
  const auto permissionRow = [card, column](QLabel*& label, QPushButton*& button, const QString& objectName) {
    auto* row = new QHBoxLayout();
    label = makeLabel(QString(), nullptr, card);
    button = makeButton(QString::fromUtf8(linux_texts::kCheckAgain), style_role::kSecondary, objectName, card);
    row->addWidget(label, 1);
    row->addWidget(button);
    column->addLayout(row);
  };
  permissionRow(screenRow_, screenCheck_, QStringLiteral("screenPermissionButton"));
  permissionRow(accessibilityRow_, accessibilityCheck_, QStringLiteral("accessibilityPermissionButton"));
  connect(screenCheck_, &QPushButton::clicked, &dashboard_, &DeviceDashboardViewModel::requestScreenCapturePermission);
  connect(accessibilityCheck_, &QPushButton::clicked, &dashboard_,
          &DeviceDashboardViewModel::requestAccessibilityPermission);

  recheckRow_ = new QWidget(card);
  auto* recheck = new QHBoxLayout(recheckRow_);
  recheck->setContentsMargins(0, 0, 0, 0);
  recheck->addWidget(makeLabel(QString::fromUtf8(linux_texts::kRecheckHint), style_role::kMuted, recheckRow_), 1);
  recheck_ = makeButton(QString::fromUtf8(linux_texts::kRecheckAll), style_role::kSecondary,
                        QStringLiteral("resetPermissionsButton"), recheckRow_);
  connect(recheck_, &QPushButton::clicked, &dashboard_, &DeviceDashboardViewModel::resetPermissions);
  recheck->addWidget(recheck_);
  column->addWidget(recheckRow_);
  return card;
}

void LocalHostPanel::render() {
  const bool running = localHost_.daemonRunning();
  const bool busy = localHost_.isBusy();
  light_->setVisible(running);
  paused_->setVisible(!running);
  headline_->setText(running ? QStringLiteral("이 컴퓨터 원격 허용 켜짐") : QStringLiteral("이 컴퓨터 원격 허용 꺼짐"));
  statusText_->setText(localHost_.statusText());
  stop_->setVisible(running);
  stop_->setEnabled(!busy);

  // The editor follows the host's name until the person types one.
  if (name_->text() != dashboard_.hostName() && !name_->hasFocus()) name_->setText(dashboard_.hostName());
  pinLabel_->setText(localHost_.hasPin() ? QStringLiteral("새 6자리 비밀번호 (그대로 유지하려면 비워두세요)")
                                         : QStringLiteral("접속할 때 입력할 숫자 6자리 비밀번호 (필수)"));
  const QString label = running ? QStringLiteral("설정 저장 및 대기 상태 갱신") : QStringLiteral("이 컴퓨터 원격 허용 켜기");
  enable_->setText(busy ? label : QStringLiteral("⚡ ") + label);
  enable_->setEnabled(!busy);
  enableSpinner_->setVisible(busy);

  const bool screenOk = localHost_.screenCaptureGranted();
  const bool accessibilityOk = localHost_.accessibilityGranted();
  screenRow_->setText(QString::fromUtf8(screenOk ? linux_texts::kScreenOk : linux_texts::kScreenMissing));
  screenCheck_->setVisible(!screenOk);
  accessibilityRow_->setText(
      QString::fromUtf8(accessibilityOk ? linux_texts::kAccessibilityOk : linux_texts::kAccessibilityMissing));
  accessibilityCheck_->setVisible(!accessibilityOk);
  recheckRow_->setVisible(!screenOk || !accessibilityOk);
  recheck_->setEnabled(!busy);
}

}  // namespace quorvex::viewer
