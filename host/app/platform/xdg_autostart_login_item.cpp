#include "xdg_autostart_login_item.hpp"

#include <cstdlib>

#include "common/protocol/atomic_file.hpp"

namespace quorvex::host {
namespace {

constexpr const char* kEntryName = "quorvex-host.desktop";

std::filesystem::path executableOfThisProcess() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("QuorvexHost") : path;
}

}  // namespace

std::string desktopEntryString(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

std::string desktopEntryExec(const std::string& path) {
  // Inside double quotes, ", `, $ and \ are escaped with a backslash; the whole value is
  // then escaped once more as a desktop-entry string, which doubles every backslash.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return desktopEntryString(quoted);
}

std::string autostartEntry(const std::string& executablePath) {
  // TryExec: once the program is removed (the package purged), the desktop skips the entry
  // instead of starting a missing file at every login.
  return "[Desktop Entry]\nType=Application\nName=Quorvex Host\nComment=쿼벡스 원격 허용\nTryExec=" +
         desktopEntryString(executablePath) + "\nExec=" + desktopEntryExec(executablePath) +
         "\nIcon=quorvex-host\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartDir, std::string executablePath)
    : autostartDir_(std::move(autostartDir)),
      entryFile_(autostartDir_ / kEntryName),
      executablePath_(std::move(executablePath)) {}

XdgAutostartLoginItem XdgAutostartLoginItem::forCurrentUser() {
  std::filesystem::path configHome;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    configHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    configHome = std::filesystem::path(home) / ".config";
  }
  return XdgAutostartLoginItem(configHome / "autostart", executableOfThisProcess().string());
}

bool XdgAutostartLoginItem::isEnabled() const {
  std::error_code error;
  return std::filesystem::is_regular_file(entryFile_, error);
}

bool XdgAutostartLoginItem::setEnabled(bool enabled) {
  std::error_code error;
  if (!enabled) {
    std::filesystem::remove(entryFile_, error);
    return !error;
  }
  std::filesystem::create_directories(autostartDir_, error);
  if (error) return false;
  return writeFileAtomically(entryFile_, bytesOf(autostartEntry(executablePath_)), 0600);
}

}  // namespace quorvex::host
