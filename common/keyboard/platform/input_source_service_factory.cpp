/*
 * Picks the backend anew on each call: IBus when an address is found and its daemon answers in
 * time, otherwise XKB, so the caller gets an object either way.
 */
#include "input_source_service_factory.hpp"

#include "common/keyboard/platform/ibus_address.hpp"
#include "common/keyboard/platform/ibus_input_source_service.hpp"
#include "common/keyboard/platform/xkb_input_source_service.hpp"

namespace quorvex::keyboard {

std::unique_ptr<InputSourceService> makeInputSourceService(const std::optional<std::string>& displayName,
                                                           std::chrono::milliseconds ibusTimeout) {
  if (const auto address = findIBusAddress(displayName)) {
    if (auto ibus = IBusInputSourceService::connect(*address, ibusTimeout)) return ibus;
  }
  return std::make_unique<XkbInputSourceService>(displayName);
}

}  // namespace quorvex::keyboard
