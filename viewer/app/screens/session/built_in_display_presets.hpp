#pragma once

#include <vector>

#include "common/protocol/messages/control_messages.hpp"

namespace quorvex::viewer {

// The display presets a session offers until the host sends its own list.
inline std::vector<protocol::control::DisplayPreset> builtInDisplayPresets() {
  return {
      {"native", "원본 디스플레이 유지"},
      {"mbp14_retina", "MacBook 14\" 맞춤 (1512×982 고선명)"},
      {"mbp14_wide", "MacBook 넓게 (1728×1117 고선명)"},
      {"fhd_retina", "FHD 선명 (1920×1080 고선명)"},
      {"qhd_retina", "QHD 선명 (2560×1440 고선명)"},
      {"fhd_1x", "FHD 경량 (1920×1080 일반)"},
  };
}

}  // namespace quorvex::viewer
