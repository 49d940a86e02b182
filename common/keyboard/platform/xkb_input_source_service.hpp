#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/keyboard/input_source_service.hpp"

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace quorvex::keyboard {

// The input source as an XKB keyboard group: the id is the active group's name
// ("English (US)", "Korean", ...), a group named Korean counts as Korean. Selecting locks the
// group; changes are noticed from XKB state events on the main thread's event loop.
class XkbInputSourceService final : public InputSourceService {
 public:
  explicit XkbInputSourceService(const std::optional<std::string>& displayName = std::nullopt);
  ~XkbInputSourceService() override;
  XkbInputSourceService(const XkbInputSourceService&) = delete;
  XkbInputSourceService& operator=(const XkbInputSourceService&) = delete;

  std::string currentSourceId() override;
  void selectSource(bool korean) override;
  void selectSourceId(const std::string& sourceId) override;
  void setOnSourceChanged(std::function<void()> onChanged) override;

 private:
  std::string groupName(int group);
  int groupCount();
  void lockGroup(int group);
  void drainEvents();
  void drainQueuedEventsLater();

  Display* display_ = nullptr;
  int xkbEventBase_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onChanged_;
};

}  // namespace quorvex::keyboard
