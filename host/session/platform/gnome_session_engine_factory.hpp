#pragma once

#include <memory>

#include "host/session/session_engines.hpp"

namespace quorvex::host {

// The components on GNOME Wayland: each remote session gets its own connection to Mutter's
// remote-desktop and screen-cast services, shared by its capture (PipeWire), input and
// clipboard, and closed with the session (Mutter then ends what it held for it). Display
// presets are virtual monitors of that session; received files go to the XDG download folder.
class GnomeSessionEngineFactory final : public SessionEngineFactory {
 public:
  explicit GnomeSessionEngineFactory(bool revealsSavedFiles = true);

  SessionEngines makeEngines(std::shared_ptr<CaptureFrameSink> videoSink) override;
  ScreenCapturePermission& screenCapture() override { return *screenCapture_; }
  AccessibilityPermission& accessibility() override { return *accessibility_; }

 private:
  std::shared_ptr<ScreenCapturePermission> screenCapture_;
  std::shared_ptr<AccessibilityPermission> accessibility_;
  bool revealsSavedFiles_;
};

}  // namespace quorvex::host
