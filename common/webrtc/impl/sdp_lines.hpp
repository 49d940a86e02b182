#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::webrtc::impl {

// The a=mid of each m-line, in order ("" where an m-line has none).
std::vector<std::string> mediaMids(std::string_view sdp);

// The mids of the first "a=group:BUNDLE" line, its tag first; empty without one.
std::vector<std::string> bundleGroup(std::string_view sdp);

}  // namespace quorvex::webrtc::impl
