/*
 * Joins the machine's two facts into one text: UUID "abc" and serial "7" give "abc|7".
 */
#include "hardware_identity.hpp"

namespace quorvex::viewer {

std::string vaultHardwareText(const HardwareQuery& query) {
  if (!query.answered || (query.platformUuid.empty() && query.serialNumber.empty())) {
    return std::string(kHardwareFallbackText);
  }
  return query.platformUuid + "|" + query.serialNumber;
}

}  // namespace quorvex::viewer
