#pragma once

#include <string>

namespace quorvex::webrtc::impl {

// webrtcbin's form of a browser-form URL: "stun://host:port", or
// "turn(s)://user:credential@host:port?transport=…" with the credentials percent-encoded.
// Empty when the URL is neither STUN nor TURN or has no host.
std::string webrtcbinStunUrl(const std::string& url);
std::string webrtcbinTurnUrl(const std::string& url, const std::string& username, const std::string& credential);

}  // namespace quorvex::webrtc::impl
