#pragma once

#include "host/capture/screen_capture_permission.hpp"

namespace quorvex::host {

// X11 has no capture permission: the screen is readable when the display opens and a
// pixel of its root window can be read. There is nothing to prompt for.
class X11ScreenCapturePermission final : public ScreenCapturePermission {
 public:
  bool isGranted() const override;
  void request() override {}
};

}  // namespace quorvex::host
