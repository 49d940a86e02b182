#pragma once

#include <QString>
#include <optional>

namespace quorvex::viewer {

// The holder of the rewarded ad unit named by the bootstrap document. On the desktop it
// shows no ads: it keeps the value and does nothing with it.
class AdMobGateService {
 public:
  static AdMobGateService& instance();

  void initialize(std::optional<QString> rewardedAdUnitId) { rewardedAdUnitId_ = std::move(rewardedAdUnitId); }
  const std::optional<QString>& rewardedAdUnitId() const { return rewardedAdUnitId_; }

 private:
  std::optional<QString> rewardedAdUnitId_;
};

}  // namespace quorvex::viewer
