#pragma once

#include <QString>
#include <string>
#include <vector>

namespace quorvex::viewer {

class RemoteSessionViewModel;

// One entry of a toolbar menu as the session's state shows it; a divider has an empty value.
struct SessionMenuEntry {
  std::string value;
  QString label;
  bool checkable = false;
  bool checked = false;
};

// The texts and entries of the toolbar's chips and menus, from the session's state.
namespace session_menus {

QString imeChipText(const RemoteSessionViewModel& session);
// The active preset's title up to its first " (", or "원본 해상도" when no preset has that id.
QString displayChipText(const RemoteSessionViewModel& session);
// Every preset, the active one checked; a preset without id counts as "native".
std::vector<SessionMenuEntry> displayMenu(const RemoteSessionViewModel& session);
QString qualityChipText(const RemoteSessionViewModel& session);
std::vector<SessionMenuEntry> qualityMenu(const RemoteSessionViewModel& session);
std::vector<SessionMenuEntry> controlMenu(const RemoteSessionViewModel& session);

QString displayChipTooltip(const RemoteSessionViewModel& session);
// The rate the video arrives at, "네트워크 느림 · " before it while the path holds it back;
// empty before the first reading.
QString networkChipText(const RemoteSessionViewModel& session);
QString networkChipTooltip(const RemoteSessionViewModel& session);
QString fullScreenTooltip();

}  // namespace session_menus
}  // namespace quorvex::viewer
