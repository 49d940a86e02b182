#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvex::viewer {

// The stream quality profiles the viewer offers, in menu order; the first is the default.
struct QualityProfile {
  std::string_view id;
  std::string_view label;
  std::int64_t fps;
  std::int64_t maxBitrateKbps;
  double maxSide;
};

inline constexpr std::array<QualityProfile, 4> kQualityProfiles = {{
    {"crisp_60", "선명 · 60fps", 60, 18'000, 2560},
    {"balanced_60", "균형 · 60fps", 60, 10'000, 1920},
    {"crisp_30", "선명 · 30fps", 30, 10'000, 2560},
    {"eco_30", "절약 · 30fps", 30, 4'000, 1440},
}};

// The profile of that id; the first one for an unknown id.
constexpr const QualityProfile& qualityProfileFor(std::string_view id) {
  for (const QualityProfile& profile : kQualityProfiles) {
    if (profile.id == id) return profile;
  }
  return kQualityProfiles.front();
}

}  // namespace quorvex::viewer
