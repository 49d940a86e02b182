/*
 * Chooses the H.264 payload type to use from an SDP offer. One pass over the lines gathers the
 * payload types of the first video section in their offered order, and what the rtpmap and fmtp
 * lines say about each. Then rank scores every listed type, and the best one is returned with its
 * profile-level-id, or nothing when none is usable. Malformed lines and values are skipped rather
 * than failing the whole offer.
 */
#include "common/webrtc/impl/h264_offer.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

namespace quorvex::webrtc::impl {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<int> parsePayloadType(std::string_view text) {
  int value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "96x" is refused, and RTP payload types have seven bits,
  // hence the limit of 127.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 127) return std::nullopt;
  return value;
}

bool isHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

struct Offered {
  bool isH264 = false;
  bool packetizationMode1 = false;
  std::string profileLevelId = "42000a";  // the RFC 6184 default when the offer names none
};

// 0 means unusable; a higher rank is preferred. An offer that never names packetization-mode 1
// stays at 0. Both std::stoul calls throw on text that is not hexadecimal, so profileLevelId must
// remain six hex digits, in lower case for the exact comparison.
int rank(const Offered& offered) {
  if (!offered.isH264 || !offered.packetizationMode1) return 0;
  const std::string& id = offered.profileLevelId;
  if (id == "42e01f") return 4;
  const unsigned profileIdc = std::stoul(id.substr(0, 2), nullptr, 16);
  const unsigned constraints = std::stoul(id.substr(2, 2), nullptr, 16);
  // For 42e028 the constraint byte is e0, which has bit 0x40 set, so it ranks 3; the default
  // 42000a has 00 there and ranks 2.
  if (profileIdc == 0x42 && (constraints & 0x40) != 0) return 3;  // constraint_set1: constrained baseline
  if (profileIdc == 0x42) return 2;
  return 1;  // a decoder of a richer profile also decodes constrained baseline
}

}  // namespace

std::optional<H264Payload> chooseOfferedH264Payload(std::string_view sdp) {
  // Keeps the order of the m-line, which the map, sorted by number, would lose.
  std::vector<int> order;
  std::map<int, Offered> offered;
  bool inVideo = false;
  bool seenVideo = false;

  while (!sdp.empty()) {
    const std::size_t newline = sdp.find('\n');
    std::string_view line = trim(sdp.substr(0, newline));
    sdp = newline == std::string_view::npos ? std::string_view() : sdp.substr(newline + 1);

    if (line.starts_with("m=")) {
      if (seenVideo) break;  // only the first video m-line
      inVideo = line.starts_with("m=video ");
      if (!inVideo) continue;
      seenVideo = true;
      // m=video <port> <proto> <fmt> <fmt> ...
      std::string_view rest = line.substr(2);
      // Three cuts drop the media name, the port and the protocol: "video 9 UDP/TLS/RTP/SAVPF 96
      // 97" leaves "96 97".
      for (int field = 0; field < 3 && !rest.empty(); ++field) {
        const std::size_t space = rest.find(' ');
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
      while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        if (auto pt = parsePayloadType(rest.substr(0, space))) order.push_back(*pt);
        rest = space == std::string_view::npos ? std::string_view() : trim(rest.substr(space + 1));
      }
      continue;
    }
    if (!inVideo) continue;

    if (line.starts_with("a=rtpmap:")) {
      std::string_view value = line.substr(9);
      const std::size_t space = value.find(' ');
      if (space == std::string_view::npos) continue;
      auto pt = parsePayloadType(value.substr(0, space));
      if (!pt) continue;
      std::string codec = lower(trim(value.substr(space + 1)));
      // Indexing creates the entry when it is missing, so the rtpmap and fmtp lines of a payload
      // type may come in either order.
      offered[*pt].isH264 = codec.starts_with("h264/90000");
    } else if (line.starts_with("a=fmtp:")) {
      std::string_view value = line.substr(7);
      const std::size_t space = value.find(' ');
      if (space == std::string_view::npos) continue;
      auto pt = parsePayloadType(value.substr(0, space));
      if (!pt) continue;
      std::string_view params = value.substr(space + 1);
      while (!params.empty()) {
        const std::size_t semicolon = params.find(';');
        std::string_view param = trim(params.substr(0, semicolon));
        params = semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
        const std::size_t equals = param.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = lower(trim(param.substr(0, equals)));
        const std::string_view paramValue = trim(param.substr(equals + 1));
        if (key == "packetization-mode") {
          offered[*pt].packetizationMode1 = paramValue == "1";
        } else if (key == "profile-level-id" && paramValue.size() == 6 && isHex(paramValue)) {
          // A value of another length or with other characters never gets here, so the entry keeps
          // the profile it had.
          offered[*pt].profileLevelId = lower(paramValue);
        }
      }
    }
  }

  std::optional<H264Payload> best;
  // Starting from 0 with a strict comparison shuts out unusable types and leaves a tie with the
  // one offered first. If 96 has 640028 (rank 1) and 97 has 42e01f (rank 4), both in packetization
  // mode 1, 97 wins.
  int bestRank = 0;
  for (int pt : order) {
    auto found = offered.find(pt);
    // Listed types without any rtpmap or fmtp line have no entry. Types described but not listed
    // on the m-line are never looked up.
    if (found == offered.end()) continue;
    const int payloadRank = rank(found->second);
    if (payloadRank > bestRank) {
      bestRank = payloadRank;
      best = H264Payload{pt, found->second.profileLevelId};
    }
  }
  return best;
}

}  // namespace quorvex::webrtc::impl
