#pragma once

#include "host/input/accessibility_permission.hpp"

namespace quorvex::host {

// Input goes through Mutter's remote-desktop service: trusted when it is on the session bus.
class MutterAccessibilityPermission final : public AccessibilityPermission {
 public:
  bool isTrusted() const override;
  void request() override {}
};

}  // namespace quorvex::host
