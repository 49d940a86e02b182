#pragma once

#include <string>

namespace quorvex::host {

// Whether this process may read the screen.
class ScreenCapturePermission {
 public:
  virtual ~ScreenCapturePermission() = default;
  // Never prompts.
  virtual bool isGranted() const = 0;
  // Asks the system for the permission where it has a prompt.
  virtual void request() = 0;
  // What to tell the user when it is not granted; empty for the engine's own text.
  virtual std::string denialText() const { return {}; }
};

}  // namespace quorvex::host
