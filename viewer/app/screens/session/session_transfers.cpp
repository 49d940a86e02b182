#include "viewer/app/screens/session/session_transfers.hpp"

#include "common/protocol/messages/json_fields.hpp"
#include "viewer/app/screens/session/control_channel_port.hpp"
#include "viewer/app/screens/session/session_peer_link.hpp"
#include "viewer/app/screens/session/session_texts.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;

QString clipboardTooLargeNotice(std::size_t wireBytes) {
  return QStringLiteral("⚠️ 클립보드 텍스트가 너무 커서(%1KB) 원격 PC로 보내지 않았습니다. 한 번에 %2KB까지 보낼 수 있습니다.")
      .arg((wireBytes + 1023) / 1024)
      .arg(kMaxControlMessageBytes / 1024 - 1);
}

SessionTransfers::SessionTransfers(SessionPeerLink& link, LocalClipboard& clipboard, Timings timings, QObject* parent)
    : QObject(parent), link_(link), timings_(timings), clipboard_(clipboard), files_(link, timings_.files) {
  connect(&files_, &FileTransferSender::stateChanged, this, &SessionTransfers::changed);
  connect(&files_, &FileTransferSender::failed, this, &SessionTransfers::toastRequested);
  connect(&link_, &SessionPeerLink::bufferedAmountLow, &files_, &FileTransferSender::channelDrained);
  connect(&clipboardTimer_, &QTimer::timeout, this, &SessionTransfers::pollClipboard);
}

void SessionTransfers::start() {
  if (closed_) return;
  running_ = true;
  clipboardTimer_.start(timings_.clipboardPoll);
}

void SessionTransfers::close() {
  closed_ = true;
  running_ = false;
  clipboardTimer_.stop();
  files_.cancel();
}

void SessionTransfers::sendFiles(const QStringList& paths) {
  if (!running_ || files_.sending() || paths.isEmpty()) return;
  if (!link_.isChannelOpen()) return emit toastRequested(QString::fromUtf8(session_texts::kChannelNotOpen));
  files_.send(paths);
}

void SessionTransfers::setDragHovering(bool hovering) {
  if (closed_ || hovering == dragHovering_) return;
  dragHovering_ = hovering;
  emit changed();
}

void SessionTransfers::setClipboardSyncEnabled(bool enabled) {
  if (enabled == clipboard_.enabled()) return;
  clipboard_.setEnabled(enabled);
  emit changed();
}

void SessionTransfers::pollClipboard() {
  if (!running_) return;
  const auto text = clipboard_.pollLocal();
  if (!text || !link_.isChannelOpen()) return;
  const std::string wire = protocol::toWireText(control::ClipboardSet{text->toStdString()}.toJson());
  // A message over the channel's limit is refused whole: say so once, never count it as sent.
  if (wire.size() > kMaxControlMessageBytes || !link_.sendText(wire)) {
    clipboard_.markUnsendable(*text);
    return emit toastRequested(clipboardTooLargeNotice(wire.size()));
  }
  clipboard_.markSent(*text);
}

void SessionTransfers::clipboardSynced(const control::ClipboardSync& sync) {
  clipboard_.applyRemote(QString::fromStdString(sync.text));
}

void SessionTransfers::fileResult(const control::FileResult& result) {
  const QString name = result.fileName.empty() ? QStringLiteral("파일") : QString::fromStdString(result.fileName);
  if (result.error && !result.error->empty()) {
    // Refused while it still streams: nothing more of it goes, the next file does.
    files_.refused(result.transferId);
    return emit toastRequested(QStringLiteral("⚠️ 파일 전송 실패 (") + name + QStringLiteral("): ") +
                               QString::fromStdString(*result.error));
  }
  if (result.savedPath) {
    return emit toastRequested(QStringLiteral("✅ 전송 완료: ") + QString::fromStdString(*result.savedPath));
  }
  emit toastRequested(QStringLiteral("✅ ") + name + QStringLiteral(" 전송 완료 (원격 다운로드/Quorvex 폴더)"));
}

}  // namespace quorvex::viewer
