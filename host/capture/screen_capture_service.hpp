#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"
#include "common/webrtc/video_frame.hpp"
#include "host/capture/host_display_geometry.hpp"

namespace quorvex::host {

struct CaptureDisplay {
  std::uint32_t displayID = 0;
  DesktopRect bounds;
};

// A display's current mode: its width in points and in pixels (their ratio is the backing scale).
struct DisplayMode {
  double pointWidth = 0;
  double pixelWidth = 0;
};

struct CaptureStreamConfig {
  std::uint32_t displayID = 0;
  DesktopRect sourceRect;  // the display's frame
  int width = 0;           // capture size the encoder produces
  int height = 0;
  int fps = 60;
  bool showsCursor = true;
  int queueDepth = 3;
};

struct CaptureStreamHandlers {
  // On the stream's capture thread.
  std::function<void(const webrtc::VideoFrame&)> onFrame;
  // The system ended the stream; the description says why.
  std::function<void(const std::string& description)> onStoppedWithError;
  // The screen's size or its monitors changed: the stream still reads the old layout.
  std::function<void()> onLayoutChanged;
};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Stops delivering frames and returns once the last one is out.
  virtual void stop() = 0;
};

// The platform's displays and capture streams.
class ScreenCaptureService {
 public:
  virtual ~ScreenCaptureService() = default;
  virtual Result<std::vector<CaptureDisplay>> listDisplays() = 0;
  virtual std::uint32_t mainDisplayID() = 0;
  // Nothing when the mode cannot be read.
  virtual std::optional<DisplayMode> currentMode(std::uint32_t displayID) = 0;
  virtual Result<std::unique_ptr<CaptureStream>> startStream(const CaptureStreamConfig& config,
                                                             CaptureStreamHandlers handlers) = 0;
};

}  // namespace quorvex::host
