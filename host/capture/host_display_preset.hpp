#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvex::host {

struct HostDisplayPreset {
  std::string id;
  std::string title;
  int logicalWidth = 0;
  int logicalHeight = 0;
  bool hiDPI = false;
  bool useVirtualDisplay = false;

  friend bool operator==(const HostDisplayPreset&, const HostDisplayPreset&) = default;
};

// The six presets in the order the viewer lists them and lookups search them.
const std::vector<HostDisplayPreset>& allPresets();

// All six fields, keyed by their names.
nlohmann::json toJson(const HostDisplayPreset& preset);

}  // namespace quorvex::host
