#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvex::relay::signaling_codec {

// One encoded frame, shared by every socket it goes to. Text that came from a peer and is not
// valid UTF-8 is replaced rather than allowed to fail the whole message.
std::shared_ptr<const std::string> encode(const nlohmann::json& message);

}  // namespace quorvex::relay::signaling_codec
