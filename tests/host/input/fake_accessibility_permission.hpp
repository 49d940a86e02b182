/*
 * Answers the accessibility check from a flag that tests may change; asking for permission does
 * nothing.
 */
#pragma once

#include "host/input/accessibility_permission.hpp"

namespace quorvex::testing {

class FakeAccessibilityPermission final : public host::AccessibilityPermission {
 public:
  bool trusted = true;

  bool isTrusted() const override { return trusted; }
  void request() override {}
};

}  // namespace quorvex::testing
