#pragma once

#include <filesystem>

#include "viewer/app/services/hardware_identity.hpp"

namespace quorvex::viewer {

// /etc/machine-id stands in for the platform UUID, the DMI product serial for the serial
// number (usually readable by root only, and then simply empty). The query fails when the
// machine id cannot be read at all.
class LinuxHardwareIdentity final : public HardwareIdentity {
 public:
  explicit LinuxHardwareIdentity(std::filesystem::path machineIdFile = "/etc/machine-id",
                                 std::filesystem::path serialFile = "/sys/class/dmi/id/product_serial");

  HardwareQuery query() const override;

 private:
  std::filesystem::path machineIdFile_;
  std::filesystem::path serialFile_;
};

}  // namespace quorvex::viewer
