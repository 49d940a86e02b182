#pragma once

#include "host/capture/screen_capture_permission.hpp"

namespace quorvex::host {

// GNOME Wayland asks no permission of its own remote-desktop client (the host's "원격 허용"
// switch is the consent): the screen can be read when Mutter's services are on the session bus.
class MutterScreenCapturePermission final : public ScreenCapturePermission {
 public:
  bool isGranted() const override;
  void request() override {}
  // Names the services the desktop lacks.
  std::string denialText() const override;
};

}  // namespace quorvex::host
