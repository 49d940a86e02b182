/*
 * Sends a batch of files one after another over the control channel, each as a start message,
 * chunks and an end message. send() only stores the batch; pump() does the work in short turns on
 * the event loop. A turn ends when its time is used up or the channel's queue is too full, and a
 * timer or channelDrained() resumes it. The open file and the one chunk already read are kept
 * between turns.
 */
#include "viewer/app/screens/session/file_transfer_sender.hpp"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "common/protocol/messages/control_messages.hpp"
#include "common/protocol/messages/json_fields.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;

namespace {

std::int64_t unixMicrosNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

FileTransferSender::FileTransferSender(ControlChannelPort& channel, QObject* parent)
    : FileTransferSender(channel, Timings{}, parent) {}

FileTransferSender::FileTransferSender(ControlChannelPort& channel, Timings timings, QObject* parent)
    : QObject(parent), channel_(channel), timings_(timings) {
  // The same limit pump() waits on, so a drain notice means that sending can go on.
  channel_.setBufferedAmountLowThreshold(kBackPressureBytes);
  drainWait_.setSingleShot(true);
  connect(&drainWait_, &QTimer::timeout, this, [this] {
    if (sending_) pump();
  });
}

FileTransferSender::~FileTransferSender() = default;

std::string FileTransferSender::transferIdFor(std::int64_t unixMicros, int index) {
  return "tx_" + std::to_string(unixMicros) + "_" + std::to_string(index);
}

bool FileTransferSender::send(const QStringList& paths) {
  // A batch offered while another is running is refused, not queued.
  if (sending_ || paths.isEmpty()) return false;
  paths_ = paths;
  nextIndex_ = 0;
  sending_ = true;
  progress_ = 0;
  reportedProgress_ = 0;
  ++batchGeneration_;
  emit stateChanged();
  scheduleTurn(std::chrono::milliseconds(0));
  return true;
}

void FileTransferSender::channelDrained() {
  // Matters only during a back-pressure wait; otherwise pump() is not waiting for the queue.
  if (!drainWait_.isActive()) return;
  drainWait_.stop();
  if (sending_) pump();
}

bool FileTransferSender::refused(const std::string& transferId) {
  // Applies only to the file now being sent; an id of an earlier file changes nothing. The batch
  // goes on with the next file.
  if (!sending_ || !file_ || transferId != transferId_) return false;
  file_.reset();
  pendingChunk_.reset();
  drainWait_.stop();
  progress_ = 0;
  emit stateChanged();
  scheduleTurn(std::chrono::milliseconds(0));
  return true;
}

void FileTransferSender::cancel() {
  drainWait_.stop();
  if (!sending_) return;
  ++batchGeneration_;  // a turn already scheduled finds another batch and stops
  file_.reset();
  pendingChunk_.reset();
  sending_ = false;
  fileName_.clear();
}

void FileTransferSender::scheduleTurn(std::chrono::milliseconds delay) {
  if (turnScheduled_) return;
  turnScheduled_ = true;
  QTimer::singleShot(delay, this, [this, generation = batchGeneration_] {
    turnScheduled_ = false;
    if (generation == batchGeneration_ && sending_) pump();
  });
}

void FileTransferSender::pump() {
  QElapsedTimer turn;
  turn.start();
  while (sending_) {
    if (!file_) {
      if (!openNextFile()) return finishBatch();
      continue;
    }
    // A chunk left over from a wait is sent first; reading again would lose its bytes.
    if (!pendingChunk_) {
      Bytes chunk(kChunkBytes);
      const qint64 read = file_->read(reinterpret_cast<char*>(chunk.data()), qint64(chunk.size()));
      if (read < 0) return fail(file_->errorString());
      if (read == 0) {
        finishFile();
        continue;
      }
      chunk.resize(std::size_t(read));
      pendingChunk_ = std::move(chunk);
      waitsForChunk_ = 0;
    }
    // After the allowed number of waits the chunk is sent anyway, so a queue that never drains
    // cannot hold the batch forever. With a limit of 3, the fourth check lets it through.
    if (channel_.bufferedAmount() > kBackPressureBytes && waitsForChunk_ < timings_.maxWaitsPerChunk) {
      // A wait ends after its time, or as soon as the channel says it drained.
      ++waitsForChunk_;
      drainWait_.start(timings_.backPressureWait);
      return;
    }
    // A channel that closed meanwhile drops the chunk; the host discards the transfer.
    if (channel_.isChannelOpen()) {
      channel_.sendText(protocol::toWireText(control::FileChunk{transferId_, *pendingChunk_}.toJson()));
    }
    sentBytes_ += pendingChunk_->size();
    pendingChunk_.reset();
    // An empty file would divide by zero, and a file that grew after its size was read would pass
    // 1.
    if (totalBytes_ > 0) progress_ = std::clamp(double(sentBytes_) / double(totalBytes_), 0.0, 1.0);
    reportProgress(false);
    // Checked after a chunk, so each turn that gets this far has made progress before giving the
    // event loop its time.
    if (turn.elapsed() >= timings_.turnBudget.count()) return scheduleTurn(std::chrono::milliseconds(0));
  }
}

bool FileTransferSender::openNextFile() {
  while (nextIndex_ < paths_.size()) {
    // Advanced before the checks, so a skipped file is not tried again.
    const int index = nextIndex_++;
    const QString path = paths_[index];
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) continue;  // gone since it was chosen: skipped quietly
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
      fail(file->errorString());
      return true;  // the batch has ended; the caller's loop sees that
    }
    file_ = std::move(file);
    // The index keeps ids within a batch distinct even when two files start in the same
    // microsecond.
    transferId_ = transferIdFor(unixMicrosNow(), index);
    totalBytes_ = std::uint64_t(std::max<qint64>(0, info.size()));
    sentBytes_ = 0;
    fileName_ = info.fileName();
    progress_ = 0;
    reportedProgress_ = 0;
    emit stateChanged();
    channel_.sendText(protocol::toWireText(
        control::FileStart{transferId_, fileName_.toStdString(), totalBytes_}.toJson()));
    return true;
  }
  return false;
}

void FileTransferSender::finishFile() {
  file_.reset();
  channel_.sendText(protocol::toWireText(control::FileEnd{transferId_}.toJson()));
  // Forced, because the last advance may be smaller than the reporting step.
  reportProgress(true);
}

void FileTransferSender::finishBatch() {
  drainWait_.stop();
  sending_ = false;
  fileName_.clear();
  ++batchGeneration_;
  emit stateChanged();
}

void FileTransferSender::fail(const QString& reason) {
  file_.reset();
  pendingChunk_.reset();
  // The batch is closed first, so a listener to `failed` finds the sender idle.
  finishBatch();
  emit failed(QStringLiteral("⚠️ 파일 전송 중 오류: ") + reason);
}

void FileTransferSender::reportProgress(bool force) {
  // Small advances add up, since the reported value moves only when a report is made.
  if (!force && progress_ - reportedProgress_ < kProgressStep) return;
  reportedProgress_ = progress_;
  emit stateChanged();
}

}  // namespace quorvex::viewer
