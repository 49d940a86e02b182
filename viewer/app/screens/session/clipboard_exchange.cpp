/*
 * Decides which texts cross between the local clipboard and the host by comparing each with those
 * last exchanged.
 */
#include "viewer/app/screens/session/clipboard_exchange.hpp"

namespace quorvex::viewer {

std::optional<QString> ClipboardExchange::pollLocal() {
  if (!enabled_) return std::nullopt;
  const QString text = clipboard_.text().value_or(QString());
  if (!sendable(text) || text == lastText_ || text == unsendableText_) return std::nullopt;
  return text;
}

bool ClipboardExchange::applyRemote(const QString& text) {
  if (!enabled_ || !sendable(text) || text == lastText_) return false;
  // Remembered so that the next pollLocal() does not send this text back.
  lastText_ = text;
  clipboard_.setText(text);
  return true;
}

}  // namespace quorvex::viewer
