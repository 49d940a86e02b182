#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::viewer {

// One host of the account as the relay lists it.
struct RemoteHostDevice {
  std::string deviceId;
  std::string deviceName = "My Computer";
  std::string platform = "macos";
  std::string publicKey;
  std::string keyFingerprint;
  bool isOnline = false;
  // The host's operating system as it registered, for the card; empty when the relay has
  // none or sends something other than text.
  std::string osVersion;

  // Absent or null keys take the defaults above; a present value of another JSON type, or
  // an entry that is not an object, gives nothing.
  static std::optional<RemoteHostDevice> fromJson(const nlohmann::json& entry);

  // The "hosts" list of a device listing: absent or null is empty; nothing when the list
  // or any entry is malformed, so one bad entry fails the whole refresh.
  static std::optional<std::vector<RemoteHostDevice>> listFromAnswer(const nlohmann::json& answer);

  friend bool operator==(const RemoteHostDevice&, const RemoteHostDevice&) = default;
};

}  // namespace quorvex::viewer
