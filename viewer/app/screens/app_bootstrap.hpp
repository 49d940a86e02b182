#pragma once

#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace quorvex::viewer {

class AdMobGateService;
class RemoteApiClient;

// The bootstrap's bound: the start-up never waits longer for the ad unit than this.
inline constexpr std::chrono::milliseconds kBootstrapBound{5'000};

// "admob" → "units" → "rewarded" as trimmed text, when every level is an object and the
// value is a string, a number or a boolean.
std::optional<QString> rewardedAdUnitFrom(const std::optional<nlohmann::json>& bootstrapDocument);

// Runs the client's start-up and hands the rewarded ad unit to the holder; when the
// start-up takes longer than `bound`, the holder gets nothing and a late document is not
// used. Every failure is ignored; nothing waits for this.
void bootstrapServices(RemoteApiClient& client, AdMobGateService& adGate,
                       std::chrono::milliseconds bound = kBootstrapBound);

}  // namespace quorvex::viewer
