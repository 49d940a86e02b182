/*
 * Builds the folder path for saved downloads; it only computes the path, so the folder need not
 * exist yet.
 */
#include "xdg_download_folder.hpp"

#include <QDir>
#include <QStandardPaths>

namespace quorvex::host {

std::filesystem::path quorvexDownloadFolder() {
  QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (downloads.isEmpty()) downloads = QDir::homePath() + QStringLiteral("/Downloads");
  return std::filesystem::path(downloads.toStdString()) / "Quorvex";
}

}  // namespace quorvex::host
