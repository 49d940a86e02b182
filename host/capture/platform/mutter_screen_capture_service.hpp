#pragma once

#include <memory>

#include "host/capture/platform/mutter_remote_desktop_session.hpp"
#include "host/capture/screen_capture_service.hpp"

namespace quorvex::host {

// Displays and capture on GNOME Wayland: the monitors of Mutter's DisplayConfig, each recorded
// through the remote session's linked screen cast and read from PipeWire. A display's id is a
// hash of its connector name, so it stays the same while the monitor stays plugged in. A display
// preset's virtual monitor is listed last, at 0,0 in its own coordinates, and recorded with
// RecordVirtual at its size.
class MutterScreenCaptureService final : public ScreenCaptureService {
 public:
  // Without a session every call fails with its reason.
  explicit MutterScreenCaptureService(std::shared_ptr<MutterRemoteDesktopSession> session);

  static std::uint32_t displayIDForConnector(const std::string& connector);
  // The id of the session's virtual monitor (a display preset), listed while it has a size.
  static constexpr std::uint32_t kVirtualDisplayID = 0x51560001;

  Result<std::vector<CaptureDisplay>> listDisplays() override;
  std::uint32_t mainDisplayID() override;
  std::optional<DisplayMode> currentMode(std::uint32_t displayID) override;
  Result<std::unique_ptr<CaptureStream>> startStream(const CaptureStreamConfig& config,
                                                     CaptureStreamHandlers handlers) override;

 private:
  std::shared_ptr<MutterRemoteDesktopSession> session_;
};

}  // namespace quorvex::host
