#pragma once

#include <QString>
#include <optional>

#include "viewer/app/screens/session/local_clipboard.hpp"

namespace quorvex::viewer {

// Keeps the local clipboard and the host's in step for text, without echo: the text last
// sent or received is remembered, so neither side gets back what it just gave. A text counts
// as sent only once the caller says it went out; one that cannot go is offered once.
class ClipboardExchange {
 public:
  static constexpr int kMaxTextLength = 1'048'576;  // characters (UTF-16 units)

  explicit ClipboardExchange(LocalClipboard& clipboard) : clipboard_(clipboard) {}

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // One poll of the local clipboard: the text to send to the host, if it changed since the
  // last one sent or received and is not one that could not go.
  std::optional<QString> pollLocal();
  // The text went out to the host.
  void markSent(const QString& text) { lastText_ = text; }
  // The text cannot go (too large for the channel): not offered again until it changes.
  void markUnsendable(const QString& text) { unsendableText_ = text; }
  // The host's clipboard changed: true when the text went onto the local clipboard.
  bool applyRemote(const QString& text);

 private:
  static bool sendable(const QString& text) { return !text.isEmpty() && text.size() <= kMaxTextLength; }

  LocalClipboard& clipboard_;
  bool enabled_ = true;
  QString lastText_;
  QString unsendableText_;
};

}  // namespace quorvex::viewer
