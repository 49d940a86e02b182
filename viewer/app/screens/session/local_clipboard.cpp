/*
 * Reads and writes the desktop clipboard as plain text, fetching Qt's clipboard object afresh on
 * each call; without one, reading gives nullopt and writing does nothing.
 */
#include "viewer/app/screens/session/local_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace quorvex::viewer {

std::optional<QString> SystemClipboard::text() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return std::nullopt;
  return clipboard->text(QClipboard::Clipboard);
}

void SystemClipboard::setText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
}

}  // namespace quorvex::viewer
