/*
 * Polls the clipboard's change counter on a timer, hands new local text to a callback and writes
 * remote text to the clipboard. Starting, stopping and remote writes are queued to the thread of
 * context_, where the polls also run, so they do not interleave with a poll.
 */
#include "host_clipboard_sync.hpp"

#include <QMetaObject>
#include <QTimer>

namespace quorvex::host {

HostClipboardSync::HostClipboardSync(std::unique_ptr<ClipboardService> clipboard, std::chrono::milliseconds pollInterval)
    : clipboard_(std::move(clipboard)), pollInterval_(pollInterval) {}

HostClipboardSync::~HostClipboardSync() = default;

void HostClipboardSync::setOnLocalClipboardText(std::function<void(const std::string&)> callback) {
  onLocalClipboardText_ = std::move(callback);
}

bool HostClipboardSync::isPolling() const { return timer_ != nullptr; }

void HostClipboardSync::start() {
  QMetaObject::invokeMethod(&context_, [this] {
    delete timer_;
    // Takes the current count as the baseline, so text already on the clipboard at start is not
    // reported.
    lastObservedCount_ = clipboard_->changeCount();
    timer_ = new QTimer(&context_);
    QObject::connect(timer_, &QTimer::timeout, &context_, [this] { pollOnMain(); });
    timer_->start(pollInterval_);
  }, Qt::QueuedConnection);
}

void HostClipboardSync::stop() {
  QMetaObject::invokeMethod(&context_, [this] {
    delete timer_;
    timer_ = nullptr;
  }, Qt::QueuedConnection);
}

void HostClipboardSync::pollOnMain() {
  const std::int64_t count = clipboard_->changeCount();
  if (count == lastObservedCount_) return;
  // Recorded before the text is checked, so empty or oversized content is read once and not again
  // on every poll.
  lastObservedCount_ = count;
  const auto text = clipboard_->readText();
  if (!text || text->empty() || text->size() > kMaxTextBytes) return;
  if (onLocalClipboardText_) onLocalClipboardText_(*text);
}

void HostClipboardSync::applyRemoteText(const std::string& text) {
  if (text.empty() || text.size() > kMaxTextBytes) return;
  QMetaObject::invokeMethod(&context_, [this, text] {
    clipboard_->writeText(text);
    // Our own write is seen as already observed, so it is not sent back.
    lastObservedCount_ = clipboard_->changeCount();
  }, Qt::QueuedConnection);
}

}  // namespace quorvex::host
