/*
 * Reads and edits SDP text line by line. The two readers share a line splitter that strips line
 * endings, while the answer rewriter walks the text itself so that it can copy each line with its
 * ending intact.
 */
#include "common/webrtc/impl/sdp_lines.hpp"

namespace quorvex::webrtc::impl {

namespace {

template <typename Visit>
void forEachLine(std::string_view sdp, Visit visit) {
  while (!sdp.empty()) {
    const std::size_t newline = sdp.find('\n');
    std::string_view line = sdp.substr(0, newline);
    // Accepts both CRLF and bare LF endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    if (newline == std::string_view::npos) break;
    sdp.remove_prefix(newline + 1);
  }
}

}  // namespace

std::vector<std::string> mediaMids(std::string_view sdp) {
  std::vector<std::string> mids;
  forEachLine(sdp, [&](std::string_view line) {
    if (line.starts_with("m=")) {
      // The empty entry holds the place of an m-line without a mid, and also marks that a later
      // a=mid belongs to this section; one before the first m-line is ignored.
      mids.emplace_back();
    } else if (line.starts_with("a=mid:") && !mids.empty() && mids.back().empty()) {
      mids.back() = std::string(line.substr(6));
    }
  });
  return mids;
}

std::vector<std::string> bundleGroup(std::string_view sdp) {
  std::vector<std::string> group;
  bool found = false;
  forEachLine(sdp, [&](std::string_view line) {
    if (found || !line.starts_with("a=group:BUNDLE")) return;
    found = true;
    std::string_view rest = line.substr(14);
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      // The rest of "a=group:BUNDLE 0 1" is " 0 1": its leading space yields no entry, then "0"
      // and "1" are added. Repeated spaces are skipped the same way.
      if (space != 0) group.emplace_back(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  });
  return group;
}

std::string withReceiverEstimateFeedback(const std::string& answer, std::string_view offer) {
  constexpr std::string_view kRtpmap = "a=rtpmap:";
  std::string result;
  result.reserve(answer.size() + 64);
  std::size_t start = 0;
  while (start < answer.size()) {
    std::size_t end = answer.find('\n', start);
    end = end == std::string::npos ? answer.size() : end + 1;
    const std::string_view line(answer.data() + start, end - start);
    result.append(line);
    if (line.starts_with(kRtpmap) && line.find(" H264/") != std::string_view::npos) {
      // From "a=rtpmap:96 H264/90000" this takes "96", the text between the prefix and the first
      // space.
      const std::string payloadType(line.substr(kRtpmap.size(), line.find(' ') - kRtpmap.size()));
      const std::string feedback = "a=rtcp-fb:" + payloadType + " goog-remb";
      // Matching the offer up to its CRLF demands the whole attribute, not just a prefix. The
      // search of the original answer avoids a duplicate when the line is already there.
      if (offer.find(feedback + "\r\n") != std::string_view::npos && answer.find(feedback) == std::string::npos) {
        result += feedback + "\r\n";
      }
    }
    start = end;
  }
  return result;
}

}  // namespace quorvex::webrtc::impl
