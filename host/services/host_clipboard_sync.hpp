#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "host/services/clipboard_service.hpp"

class QTimer;

namespace quorvex::host {

// Keeps the host clipboard's text and the viewer's in step: polls the clipboard's change
// counter and reports new local text; writes remote text without reporting it back.
// Lives on the main thread; start, stop and applyRemoteText may be called from any thread.
class HostClipboardSync {
 public:
  static constexpr std::size_t kMaxTextBytes = 2'097'152;
  static constexpr std::chrono::milliseconds kPollInterval{500};

  explicit HostClipboardSync(std::unique_ptr<ClipboardService> clipboard,
                             std::chrono::milliseconds pollInterval = kPollInterval);
  ~HostClipboardSync();
  HostClipboardSync(const HostClipboardSync&) = delete;
  HostClipboardSync& operator=(const HostClipboardSync&) = delete;

  // Text already on the clipboard is not reported; the next copy is.
  void start();
  void stop();
  void applyRemoteText(const std::string& text);

  // Called on the main thread with each new local clipboard text.
  void setOnLocalClipboardText(std::function<void(const std::string&)> callback);

  bool isPolling() const;

 private:
  void pollOnMain();

  std::unique_ptr<ClipboardService> clipboard_;
  const std::chrono::milliseconds pollInterval_;
  std::int64_t lastObservedCount_ = 0;
  std::function<void(const std::string&)> onLocalClipboardText_;
  // Parent of the timer and context of every queued task: both end with this object.
  QObject context_;
  QTimer* timer_ = nullptr;
};

}  // namespace quorvex::host
