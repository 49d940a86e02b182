#pragma once

#include <memory>

#include "host/capture/capture_frame_sink.hpp"
#include "host/capture/screen_capture_engine.hpp"
#include "host/capture/screen_capture_permission.hpp"
#include "host/capture/virtual_display_manager.hpp"
#include "host/input/accessibility_permission.hpp"
#include "host/input/input_control_engine.hpp"
#include "host/services/host_clipboard_sync.hpp"
#include "host/services/host_file_receiver.hpp"

namespace quorvex::host {

// One session's components, made together and torn down together by the session.
struct SessionEngines {
  std::shared_ptr<ScreenCaptureEngine> capture;
  std::unique_ptr<InputControlEngine> input;
  std::unique_ptr<VirtualDisplayManager> displays;
  std::unique_ptr<HostClipboardSync> clipboard;
  std::unique_ptr<HostFileReceiver> files;
};

// Makes each session's components on this desktop; tests substitute fakes.
class SessionEngineFactory {
 public:
  virtual ~SessionEngineFactory() = default;
  // `videoSink` receives the captured frames once the session lets them through.
  virtual SessionEngines makeEngines(std::shared_ptr<CaptureFrameSink> videoSink) = 0;
  virtual ScreenCapturePermission& screenCapture() = 0;
  virtual AccessibilityPermission& accessibility() = 0;
};

}  // namespace quorvex::host
