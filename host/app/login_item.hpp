#pragma once

namespace quorvex::host {

// Starting the tray agent when the user logs in.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool isEnabled() const = 0;
  // False when the system refused the change.
  virtual bool setEnabled(bool enabled) = 0;
};

}  // namespace quorvex::host
