/*
 * Starts a timer and the client's start-up side by side and gives the ad unit holder the result of
 * whichever finishes first. The two callbacks share one heap flag, so the loser returns without
 * touching the holder.
 */
#include "viewer/app/screens/app_bootstrap.hpp"

#include <QTimer>
#include <memory>

#include "viewer/app/screens/admob_gate_service.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

std::optional<QString> rewardedAdUnitFrom(const std::optional<nlohmann::json>& bootstrapDocument) {
  if (!bootstrapDocument || !bootstrapDocument->is_object()) return std::nullopt;
  const auto admob = bootstrapDocument->find("admob");
  if (admob == bootstrapDocument->end() || !admob->is_object()) return std::nullopt;
  const auto units = admob->find("units");
  if (units == admob->end() || !units->is_object()) return std::nullopt;
  const auto rewarded = units->find("rewarded");
  if (rewarded == units->end()) return std::nullopt;
  // Blank text gives an empty string, not nullopt.
  if (rewarded->is_string()) return QString::fromStdString(rewarded->get<std::string>()).trimmed();
  // dump() gives the JSON spelling: 42 becomes "42" and true becomes "true".
  if (rewarded->is_number() || rewarded->is_boolean()) return QString::fromStdString(rewarded->dump()).trimmed();
  return std::nullopt;
}

void bootstrapServices(RemoteApiClient& client, AdMobGateService& adGate, std::chrono::milliseconds bound) {
  // Whichever comes first settles it: the document or the bound.
  auto settled = std::make_shared<bool>(false);
  // The client is the timer's context, so destroying it cancels the callback. The holder is
  // captured by reference and must outlive both callbacks.
  QTimer::singleShot(bound, &client, [settled, &adGate] {
    if (*settled) return;
    *settled = true;
    adGate.initialize(std::nullopt);
  });
  client.init([settled, &adGate](std::optional<nlohmann::json> document) {
    if (*settled) return;
    *settled = true;
    adGate.initialize(rewardedAdUnitFrom(document));
  });
}

}  // namespace quorvex::viewer
