#pragma once

#include <string>
#include <sys/types.h>

namespace quorvex {

// What the machine says about itself. `answered` is false when the query itself failed;
// an answer may still carry empty texts.
struct HardwareQuery {
  bool answered = false;
  std::string platformUuid;
  std::string serialNumber;
};

// The machine and user facts that the sealed files of host and viewer are bound to.
class HardwareIdentity {
 public:
  virtual ~HardwareIdentity() = default;
  virtual HardwareQuery query() const = 0;
  virtual uid_t realUserId() const = 0;
};

}  // namespace quorvex
