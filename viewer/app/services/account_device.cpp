/*
 * Reads the relay's device listing leniently: odd entries are skipped or filled with empty texts,
 * and nothing here reports an error.
 */
#include "viewer/app/services/account_device.hpp"

namespace quorvex::viewer {
namespace {

// A missing member and one of another type are treated alike: a role of 3 gives the fallback, and
// the entry is then dropped for its empty role.
std::string textOr(const nlohmann::json& entry, const char* key, std::string fallback) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::move(fallback);
}

}  // namespace

std::vector<AccountDevice> AccountDevice::listFromAnswer(const nlohmann::json& answer) {
  std::vector<AccountDevice> devices;
  const auto list = answer.find("devices");
  if (list == answer.end() || !list->is_array()) return devices;
  for (const nlohmann::json& entry : *list) {
    if (!entry.is_object()) continue;
    AccountDevice device{textOr(entry, "deviceId", ""), textOr(entry, "deviceName", ""), textOr(entry, "role", ""),
                         textOr(entry, "platform", ""), false};
    if (device.deviceId.empty() || device.role.empty()) continue;
    const auto online = entry.find("isOnline");
    // Anything but a JSON true, such as the text "true", counts as offline.
    device.isOnline = online != entry.end() && online->is_boolean() && online->get<bool>();
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace quorvex::viewer
