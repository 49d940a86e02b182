#pragma once

#include <optional>
#include <string>

#include "host/capture/screen_capture_service.hpp"

namespace quorvex::host {

// Displays are the X server's RandR monitors (the whole screen when RandR has none); a
// display's id is its monitor's name atom. Streams copy the monitor's rectangle of the root
// window through MIT-SHM at the stream's rate, with the XFixes cursor drawn in when wanted.
// X reports no point/pixel ratio, so the backing scale is 1.
class X11ScreenCaptureService final : public ScreenCaptureService {
 public:
  // Id of the whole screen when RandR lists no monitors.
  static constexpr std::uint32_t kWholeScreenDisplayID = 1;

  explicit X11ScreenCaptureService(std::optional<std::string> displayName = std::nullopt);

  Result<std::vector<CaptureDisplay>> listDisplays() override;
  std::uint32_t mainDisplayID() override;
  std::optional<DisplayMode> currentMode(std::uint32_t) override { return std::nullopt; }
  Result<std::unique_ptr<CaptureStream>> startStream(const CaptureStreamConfig& config,
                                                     CaptureStreamHandlers handlers) override;

 private:
  std::optional<std::string> displayName_;
};

}  // namespace quorvex::host
