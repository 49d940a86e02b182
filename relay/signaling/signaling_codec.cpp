/*
 * Dumps a JSON message as compact text without line breaks, held as an immutable shared string.
 */
#include "relay/signaling/signaling_codec.hpp"

namespace quorvex::relay::signaling_codec {

std::shared_ptr<const std::string> encode(const nlohmann::json& message) {
  return std::make_shared<const std::string>(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quorvex::relay::signaling_codec
