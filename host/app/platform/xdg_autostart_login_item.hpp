#pragma once

#include <filesystem>
#include <string>

#include "host/app/login_item.hpp"

namespace quorvex::host {

// An XDG autostart entry ($XDG_CONFIG_HOME/autostart/quorvex-host.desktop) that starts
// this executable in tray mode at login.
class XdgAutostartLoginItem final : public LoginItem {
 public:
  XdgAutostartLoginItem(std::filesystem::path autostartDir, std::string executablePath);

  // The user's autostart folder and the running executable.
  static XdgAutostartLoginItem forCurrentUser();

  bool isEnabled() const override;
  bool setEnabled(bool enabled) override;

 private:
  std::filesystem::path autostartDir_;
  std::filesystem::path entryFile_;
  std::string executablePath_;
};

// `value` escaped as a desktop-entry string (backslash and line break).
std::string desktopEntryString(const std::string& value);

// The Exec= value that runs `path` with no arguments, quoted as desktop entries require.
std::string desktopEntryExec(const std::string& path);

// The whole autostart entry that starts `executablePath` at login, and only while it exists.
std::string autostartEntry(const std::string& executablePath);

}  // namespace quorvex::host
