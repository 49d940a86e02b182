/*
 * Test doubles that answer permission and login-item questions from public fields, so a test sets
 * the system's answer directly and counts the requests made, with no real prompt or autostart
 * entry involved.
 */
#pragma once

#include "host/app/login_item.hpp"
#include "host/capture/screen_capture_permission.hpp"
#include "host/input/accessibility_permission.hpp"

namespace quorvex::testing {

class FakeScreenCapturePermission final : public host::ScreenCapturePermission {
 public:
  bool isGranted() const override { return granted; }
  void request() override { ++requests; }
  bool granted = false;
  int requests = 0;
};

class FakeAccessibilityPermission final : public host::AccessibilityPermission {
 public:
  bool isTrusted() const override { return trusted; }
  void request() override { ++requests; }
  bool trusted = false;
  int requests = 0;
};

class FakeLoginItem final : public host::LoginItem {
 public:
  bool isEnabled() const override { return enabled; }
  // A refusal returns before `enabled` changes, so isEnabled() keeps reporting the old state, as a
  // system that turned the change down would.
  bool setEnabled(bool value) override {
    if (refuses) return false;
    enabled = value;
    return true;
  }
  bool enabled = false;
  bool refuses = false;
};

}  // namespace quorvex::testing
