#pragma once

#include <memory>

#include "host/session/session_engines.hpp"

namespace quorvex::host {

// The components on this X11 desktop: MIT-SHM capture, XTest input, XKB input sources,
// XRandR displays, the Qt clipboard and the XDG download folder. `revealsSavedFiles` shows
// each received file in the desktop's file manager; a headless daemon has no user to show it to.
class X11SessionEngineFactory final : public SessionEngineFactory {
 public:
  explicit X11SessionEngineFactory(bool revealsSavedFiles = true);

  SessionEngines makeEngines(std::shared_ptr<CaptureFrameSink> videoSink) override;
  ScreenCapturePermission& screenCapture() override { return *screenCapture_; }
  AccessibilityPermission& accessibility() override { return *accessibility_; }

 private:
  std::shared_ptr<ScreenCapturePermission> screenCapture_;
  std::shared_ptr<AccessibilityPermission> accessibility_;
  bool revealsSavedFiles_;
};

}  // namespace quorvex::host
