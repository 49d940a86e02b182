#include "key_map.hpp"

#include <unordered_map>

namespace quorvex::host {

std::optional<MacroChord> linuxMacroChord(std::string_view name) {
  // Virtual keys: C 8, V 9, X 7, Z 6, A 0, Delete 117, Command (Super) 55, Tab 48.
  static const std::unordered_map<std::string_view, MacroChord> table = {
      {"copy", {8, kControlFlag}},
      {"paste", {9, kControlFlag}},
      {"cut", {7, kControlFlag}},
      {"undo", {6, kControlFlag}},
      {"select_all", {0, kControlFlag}},
      // Linux desktops answer Control+Alt+Delete with their session/task dialog.
      {"task_manager", {117, kControlFlag | kOptionFlag}},
      {"ctrl_alt_del", {117, kControlFlag | kOptionFlag}},
      // A lone Super press opens the launcher (GNOME activities, KDE and Xfce menus).
      {"win_start", {kVirtualKeyCommand, kCommandFlag}},
      {"spotlight", {kVirtualKeyCommand, kCommandFlag}},
      {"app_switch", {48, kOptionFlag}},
      {"alt_tab", {48, kOptionFlag}},
  };
  const auto found = table.find(name);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace quorvex::host
