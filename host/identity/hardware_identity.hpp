#pragma once

#include <string>
#include <sys/types.h>

namespace quorvex::host {

// The machine and user facts that a sealed file is bound to.
class HardwareIdentity {
 public:
  virtual ~HardwareIdentity() = default;
  // A stable per-machine identifier, or "unknown-uuid".
  virtual std::string platformUuid() const = 0;
  // The machine's serial number, or "unknown-serial".
  virtual std::string serialNumber() const = 0;
  virtual uid_t realUserId() const = 0;
};

}  // namespace quorvex::host
