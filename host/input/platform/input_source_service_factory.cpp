/*
 * Chooses the input-source backend at run time: IBus when an address is found for the display and
 * the connection succeeds, otherwise XKB on the same display, so the result is never null.
 */
#include "input_source_service_factory.hpp"

#include "host/input/platform/ibus_address.hpp"
#include "host/input/platform/ibus_input_source_service.hpp"
#include "host/input/platform/xkb_input_source_service.hpp"

namespace quorvex::host {

std::unique_ptr<InputSourceService> makeInputSourceService(const std::optional<std::string>& displayName,
                                                           std::chrono::milliseconds ibusTimeout) {
  if (const auto address = findIBusAddress(displayName)) {
    if (auto ibus = IBusInputSourceService::connect(*address, ibusTimeout)) return ibus;
  }
  return std::make_unique<XkbInputSourceService>(displayName);
}

}  // namespace quorvex::host
