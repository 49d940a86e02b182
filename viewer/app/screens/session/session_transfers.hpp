#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstddef>

#include "common/protocol/messages/control_messages.hpp"
#include "viewer/app/screens/session/clipboard_exchange.hpp"
#include "viewer/app/screens/session/file_transfer_sender.hpp"

namespace quorvex::viewer {

class LocalClipboard;
class SessionPeerLink;

// Said when a copied text is over what one control message carries.
QString clipboardTooLargeNotice(std::size_t wireBytes);

// What goes between the two computers besides input once the session is unlocked: files
// (picked or dropped on the window) and the clipboard both ways. Knows no widget; lives on
// the event-loop thread.
class SessionTransfers : public QObject {
  Q_OBJECT

 public:
  struct Timings {
    std::chrono::milliseconds clipboardPoll{650};
    FileTransferSender::Timings files;
  };

  SessionTransfers(SessionPeerLink& link, LocalClipboard& clipboard, Timings timings, QObject* parent = nullptr);

  bool sending() const { return files_.sending(); }
  const QString& fileName() const { return files_.fileName(); }
  double progress() const { return files_.progress(); }
  bool dragHovering() const { return dragHovering_; }
  bool clipboardSyncEnabled() const { return clipboard_.enabled(); }

  // The session unlocked: files may go, and the clipboard is watched.
  void start();
  void sendFiles(const QStringList& paths);
  void setDragHovering(bool hovering);
  void setClipboardSyncEnabled(bool enabled);
  // The host's answers.
  void clipboardSynced(const protocol::control::ClipboardSync& sync);
  void fileResult(const protocol::control::FileResult& result);
  // The session is over: a transfer under way stops, the clipboard is no longer watched.
  // Idempotent.
  void close();

 signals:
  void changed();
  void toastRequested(const QString& text);

 private:
  void pollClipboard();

  SessionPeerLink& link_;
  Timings timings_;
  ClipboardExchange clipboard_;
  FileTransferSender files_;
  QTimer clipboardTimer_;
  bool running_ = false;
  bool closed_ = false;
  bool dragHovering_ = false;
};

}  // namespace quorvex::viewer
