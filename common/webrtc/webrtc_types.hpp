#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::webrtc {

// Runs a task later on the owner's event loop, in call order. Every callback of this library is
// delivered through it, never on a GStreamer thread.
using Post = std::function<void(std::function<void()>)>;

// An ICE server in the browsers' form: STUN ("stun:host[:port]") or TURN ("turn:host[:port]
// [?transport=udp|tcp]", "turns:host[:port]") URLs, with the TURN credentials.
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

// "relay" gathers only TURN candidates: the peer sees the TURN server's address, never ours.
enum class IceTransportPolicy { all, relay };

enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };

struct IceCandidate {
  std::string candidate;  // "candidate:..." as in an SDP attribute, without "a="
  std::optional<std::string> sdpMid;
  int sdpMLineIndex = 0;
};

// Error domain of this library's Error values.
inline constexpr const char* kWebRtcErrorDomain = "QuorvexWebRTC";

enum class WebRtcErrorCode {
  invalidSdp = 1,        // the text is not a usable session description
  invalidSdpType = 2,    // not "offer", "answer", "pranswer" or "rollback"
  rejected = 3,          // webrtcbin refused the operation
  pipeline = 4,          // an element of the pipeline failed (encoder, payloader, DTLS, ICE)
};

}  // namespace quorvex::webrtc
