#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvex::viewer {

// One device of the account, of either role, as the relay lists it: what the user checks
// for devices they never added, and removes.
struct AccountDevice {
  std::string deviceId;
  std::string deviceName;
  std::string role;  // "viewer" or "host"
  std::string platform;
  bool isOnline = false;

  // The "devices" list of a device listing; absent (an older relay) is empty. Entries without
  // a text id and role are left out: the list is for reading, one odd entry spoils nothing.
  static std::vector<AccountDevice> listFromAnswer(const nlohmann::json& answer);

  friend bool operator==(const AccountDevice&, const AccountDevice&) = default;
};

}  // namespace quorvex::viewer
