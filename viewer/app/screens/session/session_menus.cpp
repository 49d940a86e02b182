#include "viewer/app/screens/session/session_menus.hpp"

#include "common/protocol/device_platform.hpp"
#include "viewer/app/screens/session/quality_profiles.hpp"
#include "viewer/app/screens/session/remote_session_view_model.hpp"

namespace quorvex::viewer::session_menus {
namespace {

// The size is passed along because a string_view need not end in a zero byte.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The chip and the menu both compare through this, so a preset with an empty id is active when the
// session's id is "native".
std::string presetId(const protocol::control::DisplayPreset& preset) {
  return preset.id.empty() ? std::string("native") : preset.id;
}

// Fixed at build time, so the shortcut names below cannot change while the viewer runs.
constexpr bool kViewerIsMac = kDevicePlatform == kPlatformMacos;

}  // namespace

QString imeChipText(const RemoteSessionViewModel& session) {
  return session.remoteImeKorean() ? QStringLiteral("한글 🇰🇷") : QStringLiteral("ENG 🇺🇸");
}

QString displayChipText(const RemoteSessionViewModel& session) {
  for (const auto& preset : session.toolbar().displayPresets()) {
    if (presetId(preset) != session.toolbar().activePresetId()) continue;
    const QString title = preset.title.empty() ? qtext(presetId(preset)) : qtext(preset.title);
    const qsizetype bracket = title.indexOf(QStringLiteral(" ("));
    return bracket >= 0 ? title.left(bracket) : title;
  }
  return QStringLiteral("원본 해상도");
}

std::vector<SessionMenuEntry> displayMenu(const RemoteSessionViewModel& session) {
  std::vector<SessionMenuEntry> entries;
  for (const auto& preset : session.toolbar().displayPresets()) {
    const std::string id = presetId(preset);
    const bool active = id == session.toolbar().activePresetId();
    entries.push_back({id, preset.title.empty() ? qtext(id) : qtext(preset.title), true, active});
  }
  return entries;
}

QString qualityChipText(const RemoteSessionViewModel& session) {
  return qtext(qualityProfileFor(session.toolbar().qualityProfileId()).label);
}

std::vector<SessionMenuEntry> qualityMenu(const RemoteSessionViewModel& session) {
  std::vector<SessionMenuEntry> entries;
  for (const QualityProfile& profile : kQualityProfiles) {
    const bool active = profile.id == session.toolbar().qualityProfileId();
    entries.push_back({std::string(profile.id), qtext(profile.label), true, active});
  }
  return entries;
}

std::vector<SessionMenuEntry> controlMenu(const RemoteSessionViewModel& session) {
  const SessionPlatformRules& rules = session.platformRules();
  std::vector<SessionMenuEntry> entries = {
      {"spotlight", qtext(rules.spotlightLabel)},
      {"task_manager", qtext(rules.taskManagerLabel)},
      {"app_switch", qtext(rules.appSwitchLabel)},
      {"", {}},
      {"toggle_clipboard", QStringLiteral("클립보드 양방향 자동 동기화"), true,
       session.transfers().clipboardSyncEnabled()},
      // The window takes Super+Space on Linux where a Mac has Command+Space.
      {"toggle_cmd_space",
       kViewerIsMac ? QStringLiteral("Cmd+Space로 원격 한/영 전환") : QStringLiteral("Super+Space로 원격 한/영 전환"), true,
       session.toolbar().cmdSpaceTogglesKorean()},
  };
  if (rules.offersCmdToCtrlMapping) {
    entries.push_back({"toggle_cmd_to_ctrl", QStringLiteral("Mac Cmd(⌘) 키를 Windows Ctrl로 호환 매핑"), true,
                       session.toolbar().mapMacCmdToWinCtrl()});
  }
  entries.push_back(
      {"toggle_remote_cursor", QStringLiteral("원격 마우스 커서 모양 직접 표시"), true,
       session.toolbar().showsRemoteCursor()});
  entries.push_back(
      {"toggle_text_bar", QStringLiteral("하단 텍스트 직접 입력바 표시"), true, session.toolbar().textBarVisible()});
  return entries;
}

QString displayChipTooltip(const RemoteSessionViewModel& session) {
  return session.platformRules().hostIsMac ? QStringLiteral("원격 Mac 해상도 / Retina 가상 디스플레이 전환")
                                           : QStringLiteral("원격 화면 해상도 / 가상 디스플레이 전환");
}

QString networkChipText(const RemoteSessionViewModel& session) {
  if (!session.connection().receiveBitrateBps()) return {};
  const QString rate = RemoteSessionViewModel::formatBitrate(*session.connection().receiveBitrateBps());
  return session.connection().networkSlow() ? QStringLiteral("네트워크 느림 · ") + rate : rate;
}

QString networkChipTooltip(const RemoteSessionViewModel& session) {
  return session.connection().networkSlow() ? QStringLiteral("연결이 느려 화질과 프레임 수를 낮춰 보내고 있습니다")
                                            : QString();
}

QString fullScreenTooltip() {
  return kViewerIsMac ? QStringLiteral("전체화면 전환 (Ctrl+Cmd+F)") : QStringLiteral("전체화면 전환 (Ctrl+Super+F)");
}

}  // namespace quorvex::viewer::session_menus
