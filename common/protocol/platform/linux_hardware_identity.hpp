#pragma once

#include <filesystem>

#include "common/protocol/hardware_identity.hpp"

namespace quorvex {

// /etc/machine-id stands in for the platform UUID, the DMI product serial for the serial
// number (usually readable by root only, and then simply empty). The query fails when the
// machine id cannot be read at all.
class LinuxHardwareIdentity final : public HardwareIdentity {
 public:
  explicit LinuxHardwareIdentity(std::filesystem::path machineIdFile = "/etc/machine-id",
                                 std::filesystem::path serialFile = "/sys/class/dmi/id/product_serial");

  HardwareQuery query() const override;
  uid_t realUserId() const override;

 private:
  std::filesystem::path machineIdFile_;
  std::filesystem::path serialFile_;
};

}  // namespace quorvex
