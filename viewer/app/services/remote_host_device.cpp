/*
 * Turns the relay's JSON host listing into typed records. listFromAnswer finds the array and
 * passes each element to fromJson, which starts from a device holding its defaults and overwrites
 * the fields that are present. An empty optional means malformed input and is handed straight up,
 * so a caller can tell it from an account without hosts.
 */
#include "remote_host_device.hpp"

namespace quorvex::viewer {
namespace {

using Json = nlohmann::json;

// False when the key holds a value of another type; absent and null leave `target` as is.
bool readText(const Json& entry, const char* key, std::string& target) {
  auto found = entry.find(key);
  if (found == entry.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  target = found->get<std::string>();
  return true;
}

}  // namespace

std::optional<RemoteHostDevice> RemoteHostDevice::fromJson(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  RemoteHostDevice device;
  if (!readText(entry, "deviceId", device.deviceId) || !readText(entry, "deviceName", device.deviceName) ||
      !readText(entry, "platform", device.platform) || !readText(entry, "publicKey", device.publicKey) ||
      !readText(entry, "keyFingerprint", device.keyFingerprint)) {
    return std::nullopt;
  }
  auto online = entry.find("isOnline");
  if (online != entry.end() && !online->is_null()) {
    if (!online->is_boolean()) return std::nullopt;
    device.isOnline = online->get<bool>();
  }
  // More lenient than the fields above: {"osVersion": 14} still gives a device, with osVersion
  // left empty, while {"platform": 14} gives nothing.
  if (auto os = entry.find("osVersion"); os != entry.end() && os->is_string()) device.osVersion = os->get<std::string>();
  return device;
}

std::optional<std::vector<RemoteHostDevice>> RemoteHostDevice::listFromAnswer(const Json& answer) {
  std::vector<RemoteHostDevice> hosts;
  // On an answer that is not a JSON object find gives end(), so it counts as an empty list.
  auto list = answer.find("hosts");
  if (list == answer.end() || list->is_null()) return hosts;
  if (!list->is_array()) return std::nullopt;
  for (const Json& entry : *list) {
    auto device = fromJson(entry);
    if (!device) return std::nullopt;
    hosts.push_back(std::move(*device));
  }
  return hosts;
}

}  // namespace quorvex::viewer
