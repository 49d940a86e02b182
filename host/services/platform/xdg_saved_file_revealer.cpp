#include "xdg_saved_file_revealer.hpp"

#include <QProcess>
#include <QString>
#include <QUrl>

namespace quorvex::host {

void XdgSavedFileRevealer::reveal(const std::filesystem::path& savedFile) {
  const QString folder = QString::fromStdString(savedFile.parent_path().string());
  // A file URL, so that no folder name can be read as an option by xdg-open.
  QProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString()});
}

}  // namespace quorvex::host
