#pragma once

#include <QDBusConnection>

#include "host/services/saved_file_revealer.hpp"

namespace quorvex::host {

// Shows a saved file selected in the desktop's file manager through its D-Bus interface
// (org.freedesktop.FileManager1.ShowItems), and only when one already runs on the session bus:
// nothing is started for it, and without one nothing happens. Never a URL handed to xdg-open,
// which opens whatever the desktop associates with folders (on some machines a web browser).
class FileManagerSavedFileRevealer final : public SavedFileRevealer {
 public:
  static constexpr const char* kService = "org.freedesktop.FileManager1";
  static constexpr const char* kPath = "/org/freedesktop/FileManager1";
  static constexpr const char* kInterface = "org.freedesktop.FileManager1";

  explicit FileManagerSavedFileRevealer(QDBusConnection bus = QDBusConnection::sessionBus());

  // Returns at once; the file manager's answer, or its absence, is not waited for.
  void reveal(const std::filesystem::path& savedFile) override;

 private:
  QDBusConnection bus_;
};

}  // namespace quorvex::host
