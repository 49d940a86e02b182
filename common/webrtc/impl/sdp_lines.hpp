#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::webrtc::impl {

// The a=mid of each m-line, in order ("" where an m-line has none).
std::vector<std::string> mediaMids(std::string_view sdp);

// The mids of the first "a=group:BUNDLE" line, its tag first; empty without one.
std::vector<std::string> bundleGroup(std::string_view sdp);

// `answer` with "a=rtcp-fb:<pt> goog-remb" for each of its H.264 payloads the offer asked it for.
// webrtcbin leaves it out, and without it a browser sends no bandwidth estimate (REMB), which
// the sender's rate follows.
std::string withReceiverEstimateFeedback(const std::string& answer, std::string_view offer);

}  // namespace quorvex::webrtc::impl
