#pragma once

#include "host/input/accessibility_permission.hpp"

namespace quorvex::host {

// On X11, events can be injected when the display opens and offers the XTest extension.
class XTestAccessibilityPermission final : public AccessibilityPermission {
 public:
  bool isTrusted() const override;
  void request() override {}
};

}  // namespace quorvex::host
