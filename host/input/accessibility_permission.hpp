#pragma once

namespace quorvex::host {

// Whether this process may inject keyboard and pointer events.
class AccessibilityPermission {
 public:
  virtual ~AccessibilityPermission() = default;
  // Never prompts.
  virtual bool isTrusted() const = 0;
  // Asks the system for the permission where it has a prompt.
  virtual void request() = 0;
};

}  // namespace quorvex::host
