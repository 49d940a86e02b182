#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <thread>

#include "host/capture/dirty_region.hpp"
#include "host/capture/screen_capture_service.hpp"

namespace quorvex::host {

struct X11CaptureState;

struct DisplayCloser {
  void operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
  }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// One monitor's rectangle of the root window, streamed as I420 frames. With XDamage it reads
// only what changed and sends nothing while nothing changes; without it, it reads the whole
// rectangle at the stream's rate. The capture thread owns its state together with this
// object, so the last owner may let go anywhere, even inside a frame callback.
class X11CaptureStream final : public CaptureStream {
 public:
  // `source` is the monitor's rectangle in root coordinates, already clipped to the screen.
  static Result<std::unique_ptr<CaptureStream>> start(DisplayConnection display, const CaptureStreamConfig& config,
                                                      CaptureStreamHandlers handlers, const webrtc::FrameRect& source);
  ~X11CaptureStream() override;
  void stop() override;

 private:
  explicit X11CaptureStream(std::shared_ptr<X11CaptureState> state);

  std::shared_ptr<X11CaptureState> state_;
  std::thread thread_;
};

}  // namespace quorvex::host
