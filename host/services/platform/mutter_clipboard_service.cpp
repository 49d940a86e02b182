/*
 * Adapts the clipboard of a Mutter remote session to the text interface. Shared state under a lock
 * holds either the text written here or the types another program offers. Writing only records and
 * announces the text; its bytes leave later, when a transfer is requested.
 */
#include "mutter_clipboard_service.hpp"

namespace quorvex::host {
namespace {

// The text types offered for what the viewer copied, the UTF-8 one first.
const QStringList kTextTypes = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")};

}  // namespace

MutterClipboardService::MutterClipboardService(std::shared_ptr<MutterRemoteDesktopSession> session)
    : session_(std::move(session)) {
  // Without a session no handler is registered, and readText returns only what writeText stored.
  if (!session_) return;
  // The handlers run on the session's signal thread and hold only what they touch.
  MutterRemoteDesktopSession::ClipboardHandlers handlers;
  handlers.onOwnerChanged = [shared = shared_, changes = changes_](const QStringList& mimeTypes) {
    {
      std::lock_guard guard(shared->lock);
      shared->ownText.reset();
      shared->offeredTypes = mimeTypes;
    }
    // Counted after the state is updated, so whoever sees the new count also finds the new types.
    ++*changes;
  };
  // The session keeps this handler, so a strong pointer here would let it keep itself alive.
  handlers.onTransferRequested = [shared = shared_, weak = std::weak_ptr(session_)](const QString&, std::uint32_t serial) {
    const auto session = weak.lock();
    if (!session) return;
    std::optional<std::string> text;
    {
      std::lock_guard guard(shared->lock);
      text = shared->ownText;
    }
    session->writeSelection(serial, QByteArray::fromStdString(text.value_or(std::string())));
  };
  session_->enableClipboard(std::move(handlers));
}

std::optional<std::string> MutterClipboardService::readText() {
  QStringList offered;
  {
    std::lock_guard guard(shared_->lock);
    if (shared_->ownText) return shared_->ownText;
    // Copied so that the lock is free during readSelection; the signal handlers need it too.
    offered = shared_->offeredTypes;
  }
  if (!session_) return std::nullopt;
  // Our order decides, not the owner's: with STRING and UTF8_STRING offered, UTF8_STRING is read
  // first, and STRING only if that fails.
  for (const QString& type : kTextTypes) {
    if (!offered.contains(type)) continue;
    auto data = session_->readSelection(type);
    if (!data.ok()) continue;
    // STRING and TEXT are Latin-1 by the X convention that XWayland programs keep.
    const bool utf8 = type.contains(QStringLiteral("utf-8")) || type == QStringLiteral("UTF8_STRING") ||
                      type == QStringLiteral("text/plain");
    // The Latin-1 byte E9 becomes C3 A9 in the result.
    return utf8 ? data.value().toStdString() : QString::fromLatin1(data.value()).toStdString();
  }
  return std::nullopt;
}

void MutterClipboardService::writeText(const std::string& text) {
  {
    // Stored before the offer, so that a transfer request following at once finds the text.
    std::lock_guard guard(shared_->lock);
    shared_->ownText = text;
    shared_->offeredTypes.clear();
  }
  if (session_) session_->offerClipboard(kTextTypes);
  ++changeCount_;
}

}  // namespace quorvex::host
