#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::webrtc::impl {

// An H.264 payload of a remote offer that our sender (constrained baseline, packetization
// mode 1) can fill.
struct H264Payload {
  int payloadType = 0;
  std::string profileLevelId;  // as the offer wrote it, lower case
};

// The best such payload of the offer's first video m-line: 42e01f first, then other
// constrained baseline, then baseline, then any other profile; among equals the offer's own
// order. Payloads without packetization-mode=1 are skipped. nullopt when none fits.
std::optional<H264Payload> chooseOfferedH264Payload(std::string_view sdp);

}  // namespace quorvex::webrtc::impl
