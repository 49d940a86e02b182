/*
 * Supplies the fixed table of display choices and the JSON form of a single entry.
 */
#include "host_display_preset.hpp"

namespace quorvex::host {

// The table is built on the first call, even if several threads make it at once, and kept until
// the process ends, so the reference stays valid for callers that hold on to it.
const std::vector<HostDisplayPreset>& allPresets() {
  static const std::vector<HostDisplayPreset> presets = {
      {"native", "원본 디스플레이 유지", 1920, 1080, false, false},
      {"mbp14_retina", "MacBook 14\" 맞춤 (1512×982 고선명)", 1512, 982, true, true},
      {"mbp14_wide", "MacBook 넓게 (1728×1117 고선명)", 1728, 1117, true, true},
      {"fhd_retina", "FHD 선명 (1920×1080 고선명)", 1920, 1080, true, true},
      {"qhd_retina", "QHD 선명 (2560×1440 고선명)", 2560, 1440, true, true},
      {"fhd_1x", "FHD 경량 (1920×1080 일반)", 1920, 1080, false, true},
  };
  return presets;
}

nlohmann::json toJson(const HostDisplayPreset& preset) {
  return {{"id", preset.id},
          {"title", preset.title},
          {"logicalWidth", preset.logicalWidth},
          {"logicalHeight", preset.logicalHeight},
          {"hiDPI", preset.hiDPI},
          {"useVirtualDisplay", preset.useVirtualDisplay}};
}

}  // namespace quorvex::host
