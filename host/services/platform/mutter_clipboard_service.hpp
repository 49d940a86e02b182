#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/services/clipboard_service.hpp"

namespace quorvex::host {

// The desktop clipboard of GNOME Wayland through the remote session's own clipboard: a program
// in the background sees no clipboard changes on Wayland, but Mutter tells the remote session
// of every new owner, hands it the content on request, and asks it for what it offers.
class MutterClipboardService final : public ClipboardService {
 public:
  explicit MutterClipboardService(std::shared_ptr<MutterRemoteDesktopSession> session);

  std::int64_t changeCount() override { return changeCount_; }
  std::optional<std::string> readText() override;
  void writeText(const std::string& text) override;

 private:
  struct Shared {
    std::mutex lock;
    std::optional<std::string> ownText;  // while this session holds the clipboard
    QStringList offeredTypes;            // what another program offers
  };

  std::shared_ptr<MutterRemoteDesktopSession> session_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<std::atomic<std::int64_t>> changes_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::atomic<std::int64_t>& changeCount_ = *changes_;
};

}  // namespace quorvex::host
