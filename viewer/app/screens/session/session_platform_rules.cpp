#include "viewer/app/screens/session/session_platform_rules.hpp"

#include <array>

#include "common/protocol/device_platform.hpp"

namespace quorvex::viewer {
namespace {

struct HostRow {
  std::string_view platform;  // empty: any other host (Windows)
  bool offersDisplayPresets;
  std::string_view spotlightLabel;
  std::string_view taskManagerLabel;
  std::string_view appSwitchLabel;
};

// The last row answers for every platform not named above it.
constexpr std::array<HostRow, 3> kHostRows = {{
    {kPlatformMacos, true, "🔍 원격 Spotlight 열기", "🛠️ 원격 강제 종료 창 (⌘⌥Esc)", "🗂️ 원격 앱 전환 (⌘Tab)"},
    // Our Linux host switches its own display presets; its Super key opens the activities
    // overview, and Ctrl+Alt+Del brings up its system monitor or log-out dialog.
    {kPlatformLinux, true, "🔍 원격 활동 보기 (Super)", "🛠️ 원격 시스템 모니터 (Ctrl+Alt+Del)",
     "🗂️ 원격 창 전환 (Alt+Tab)"},
    {"", false, "🪟 원격 시작 메뉴 열기", "🛠️ 원격 작업 관리자 (Ctrl+Shift+Esc)", "🗂️ 원격 창 전환 (Alt+Tab)"},
}};

}  // namespace

SessionPlatformRules sessionPlatformRules(std::string_view hostPlatform, std::string_view viewerPlatform) {
  const HostRow* row = &kHostRows.back();
  for (const HostRow& candidate : kHostRows) {
    if (candidate.platform == hostPlatform) {
      row = &candidate;
      break;
    }
  }
  SessionPlatformRules rules;
  rules.hostIsMac = hostPlatform == kPlatformMacos;
  rules.offersDisplayPresets = row->offersDisplayPresets;
  rules.offersCmdToCtrlMapping = viewerPlatform == kPlatformMacos && !rules.hostIsMac;
  rules.spotlightLabel = row->spotlightLabel;
  rules.taskManagerLabel = row->taskManagerLabel;
  rules.appSwitchLabel = row->appSwitchLabel;
  return rules;
}

}  // namespace quorvex::viewer
