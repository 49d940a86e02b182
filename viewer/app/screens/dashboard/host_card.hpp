#pragma once

#include "viewer/app/brand/brand_card.hpp"
#include "viewer/app/screens/dashboard/device_dashboard_view_model.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quorvex::viewer {

class DeviceIllustration;
class PulsingDot;

// One host of the account: its picture, name, platform and "이 컴퓨터" chips, operating
// system, online state, "접속" and a menu with "기기 등록 해제".
class HostCard : public BrandCard {
  Q_OBJECT

 public:
  explicit HostCard(const std::string& deviceId, QWidget* parent = nullptr);

  const std::string& deviceId() const { return deviceId_; }
  void render(const HostCardModel& model);

 signals:
  void connectClicked();
  void revokeClicked();

 private:
  std::string deviceId_;
  DeviceIllustration* picture_ = nullptr;
  QLabel* name_;
  QLabel* platform_;
  QLabel* thisComputer_;
  QLabel* osVersion_;
  PulsingDot* dot_;
  QLabel* status_;
  QPushButton* connect_;
  QPushButton* menu_;
  QHBoxLayout* row_;
};

}  // namespace quorvex::viewer
