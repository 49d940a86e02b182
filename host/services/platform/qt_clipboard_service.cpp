/*
 * Reads and writes clipboard text through Qt and keeps a number that grows with changes, so a
 * poller need only compare it with the last value it saw.
 */
#include "qt_clipboard_service.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvex::host {

QtClipboardService::QtClipboardService() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  QObject::connect(clipboard, &QClipboard::dataChanged, &context_, [this, clipboard] {
    // Our own writes are skipped here because writeText counts them itself.
    if (!clipboard->ownsClipboard()) ++changeCount_;
  });
}

QtClipboardService::~QtClipboardService() = default;

std::optional<std::string> QtClipboardService::readText() {
  const QMimeData* content = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (content == nullptr || !content->hasText()) return std::nullopt;
  return content->text().toStdString();
}

void QtClipboardService::writeText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
  ++changeCount_;
}

}  // namespace quorvex::host
