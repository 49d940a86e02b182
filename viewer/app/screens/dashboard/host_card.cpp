#include "viewer/app/screens/dashboard/host_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/app/brand/brand_palette.hpp"
#include "viewer/app/brand/device_illustration.hpp"
#include "viewer/app/brand/pulsing_dot.hpp"
#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

HostCard::HostCard(const std::string& deviceId, QWidget* parent) : BrandCard(parent), deviceId_(deviceId) {
  setObjectName(QStringLiteral("hostCard_") + QString::fromStdString(deviceId));
  row_ = new QHBoxLayout(this);
  row_->setSpacing(16);

  auto* text = new QVBoxLayout();
  text->setSpacing(4);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  name_ = makeLabel(QString(), nullptr, this);
  name_->setObjectName(QStringLiteral("hostName"));
  name_->setWordWrap(false);
  name_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
  platform_ = makeLabel(QString(), style_role::kChip, this);
  platform_->setObjectName(QStringLiteral("hostPlatform"));
  platform_->setWordWrap(false);
  thisComputer_ = makeLabel(QStringLiteral("이 컴퓨터"), style_role::kPill, this);
  thisComputer_->setObjectName(QStringLiteral("thisComputerChip"));
  thisComputer_->setWordWrap(false);
  titleRow->addWidget(name_);
  titleRow->addWidget(platform_);
  titleRow->addWidget(thisComputer_);
  titleRow->addStretch(1);
  text->addLayout(titleRow);
  osVersion_ = makeLabel(QString(), style_role::kMuted, this);
  osVersion_->setObjectName(QStringLiteral("hostOsVersion"));
  osVersion_->setStyleSheet(QStringLiteral("font-size: 12px;"));
  text->addWidget(osVersion_);
  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(2);
  dot_ = new PulsingDot(8, palette::kOffline, this);
  status_ = makeLabel(QString(), style_role::kMuted, this);
  status_->setObjectName(QStringLiteral("hostStatus"));
  statusRow->addWidget(dot_);
  statusRow->addWidget(status_, 1);
  text->addLayout(statusRow);
  row_->addLayout(text, 1);

  connect_ = makeButton(QStringLiteral("접속"), style_role::kPrimary, QStringLiteral("hostConnectButton"), this);
  connect_->setMinimumWidth(96);
  row_->addWidget(connect_, 0, Qt::AlignVCenter);
  menu_ = makeButton(QStringLiteral("⋮"), style_role::kLink, QStringLiteral("hostMenuButton"), this);
  menu_->setToolTip(QStringLiteral("더보기"));
  menu_->setStyleSheet(QStringLiteral("font-size: 20px;"));
  auto* menu = new QMenu(menu_);
  QAction* revoke = menu->addAction(QStringLiteral("기기 등록 해제"));
  revoke->setObjectName(QStringLiteral("revokeAction"));
  menu_->setMenu(menu);
  row_->addWidget(menu_, 0, Qt::AlignVCenter);

  connect(connect_, &QPushButton::clicked, this, &HostCard::connectClicked);
  connect(revoke, &QAction::triggered, this, &HostCard::revokeClicked);
}

void HostCard::render(const HostCardModel& model) {
  if (!picture_ || picture_->kind() != model.deviceKind) {
    delete picture_;
    picture_ = new DeviceIllustration(model.deviceKind, QSize(84, 63), this);
    row_->insertWidget(0, picture_);
  }
  picture_->setDimmed(!model.isOnline);
  name_->setText(model.deviceName);
  platform_->setText(model.platformLabel);
  thisComputer_->setVisible(model.isThisComputer);
  osVersion_->setText(model.osVersion);
  osVersion_->setVisible(!model.osVersion.isEmpty());
  dot_->setColour(model.isOnline ? palette::kOnline : palette::kOffline);
  dot_->setPulsing(model.isOnline);
  status_->setText(model.statusLine);
  connect_->setText(model.connectText);
  connect_->setEnabled(model.connectEnabled);
}

}  // namespace quorvex::viewer
