#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/protocol/bytes.hpp"
#include "viewer/app/screens/session/control_channel_port.hpp"

namespace quorvex::viewer {

// Sends a batch of local files to the host over the control channel: "file_start", the
// file in Base64 chunks, "file_end", one file after the other. Reading and waiting for the
// channel to drain never hold the event loop for long, so input keeps flowing meanwhile.
class FileTransferSender : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kChunkBytes = 16'384;
  static constexpr std::uint64_t kBackPressureBytes = 262'144;
  static constexpr double kProgressStep = 0.03;

  struct Timings {
    std::chrono::milliseconds backPressureWait{8};
    int maxWaitsPerChunk = 250;  // then the chunk goes out regardless
    // Work done in one turn of the event loop before it yields.
    std::chrono::milliseconds turnBudget{4};
  };

  explicit FileTransferSender(ControlChannelPort& channel, QObject* parent = nullptr);
  FileTransferSender(ControlChannelPort& channel, Timings timings, QObject* parent = nullptr);
  ~FileTransferSender() override;

  // Starts a batch; false while one runs or when there is nothing to send.
  bool send(const QStringList& paths);
  // Ends a running batch where it is, without a word.
  void cancel();
  // The channel's queue drained below the back-pressure mark: a waiting chunk goes now
  // rather than at the end of its wait.
  void channelDrained();
  // The host refused the transfer `transferId` (too large, say): that file stops where it
  // is and the batch goes on with the next one. Answers whether it was the running file.
  bool refused(const std::string& transferId);

  bool sending() const { return sending_; }
  const QString& fileName() const { return fileName_; }
  // Of the current file, 0 to 1.
  double progress() const { return progress_; }

  // "tx_", the time in microseconds since the epoch, "_", the file's place in the batch.
  static std::string transferIdFor(std::int64_t unixMicros, int index);

 signals:
  // Sending started or ended, another file began, or the progress moved by a step.
  void stateChanged();
  // A file could not be read: the batch ended. The text is the notice for the user.
  void failed(const QString& notice);

 private:
  void pump();
  bool openNextFile();
  void finishFile();
  void finishBatch();
  void fail(const QString& reason);
  void reportProgress(bool force);
  void scheduleTurn(std::chrono::milliseconds delay);

  ControlChannelPort& channel_;
  Timings timings_;
  QStringList paths_;
  int nextIndex_ = 0;
  bool sending_ = false;
  QString fileName_;
  double progress_ = 0;
  double reportedProgress_ = 0;
  std::unique_ptr<QFile> file_;
  std::string transferId_;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t sentBytes_ = 0;
  std::optional<Bytes> pendingChunk_;
  int waitsForChunk_ = 0;
  bool turnScheduled_ = false;
  QTimer drainWait_;
  std::uint64_t batchGeneration_ = 0;
};

}  // namespace quorvex::viewer
