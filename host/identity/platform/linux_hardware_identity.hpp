#pragma once

#include <filesystem>

#include "host/identity/hardware_identity.hpp"

namespace quorvex::host {

// /etc/machine-id stands in for the platform UUID; the DMI product serial when readable.
class LinuxHardwareIdentity final : public HardwareIdentity {
 public:
  LinuxHardwareIdentity(std::filesystem::path machineIdFile = "/etc/machine-id",
                        std::filesystem::path serialFile = "/sys/class/dmi/id/product_serial");

  std::string platformUuid() const override;
  std::string serialNumber() const override;
  uid_t realUserId() const override;

 private:
  std::filesystem::path machineIdFile_;
  std::filesystem::path serialFile_;
};

}  // namespace quorvex::host
