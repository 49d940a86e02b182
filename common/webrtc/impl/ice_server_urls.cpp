/*
 * Rewrites browser-form STUN and TURN URLs into the form webrtcbin takes, and gives an empty
 * string for what it cannot express. Both public functions strip the scheme and let hostAndPort
 * check the rest and add a default port before they reassemble the URL. The TURN one also settles
 * the transport and puts the percent-encoded credentials in front of the host.
 */
#include "common/webrtc/impl/ice_server_urls.hpp"

#include <cctype>

namespace quorvex::webrtc::impl {
namespace {

// RFC 3986: everything but the unreserved characters as %XX.
std::string percentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  // The unsigned type keeps bytes above 127 in the range isalnum accepts, and makes the shift
  // below yield 0 to 15.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      result += static_cast<char>(c);
    } else {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 0xF];
    }
  }
  return result;
}

// "host[:port]" with a port; IPv6 literals keep their brackets.
std::string hostAndPort(const std::string& authority, int defaultPort) {
  if (authority.empty() || authority.find_first_of("@/ ") != std::string::npos) return {};
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon inside the brackets belongs to the address: "[::1]" has no port and becomes
  // "[::1]:3478" for STUN, while "[::1]:5000" is kept as it is.
  const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (hasPort) return colon > 0 && colon + 1 < authority.size() ? authority : std::string{};
  return authority + ":" + std::to_string(defaultPort);
}


}  // namespace

std::string webrtcbinStunUrl(const std::string& url) {
  std::string rest;
  if (url.starts_with("stun://")) {
    rest = url.substr(7);
  } else if (url.starts_with("stun:")) {
    rest = url.substr(5);
  } else {
    return {};  // "stuns:" has no libnice support
  }
  const std::string authority = hostAndPort(rest, 3478);
  return authority.empty() ? std::string{} : "stun://" + authority;
}

std::string webrtcbinTurnUrl(const std::string& url, const std::string& username, const std::string& credential) {
  std::string scheme, rest;
  if (url.starts_with("turns:")) {
    scheme = "turns";
    rest = url.substr(6);
  } else if (url.starts_with("turn:")) {
    scheme = "turn";
    rest = url.substr(5);
  } else {
    return {};
  }
  if (rest.starts_with("//")) rest.erase(0, 2);
  std::string transport;
  if (const auto query = rest.find('?'); query != std::string::npos) {
    const std::string parameters = rest.substr(query + 1);
    rest.erase(query);
    // The query has to be exactly one of these two; the 10 skipped characters are "transport=".
    if (parameters == "transport=udp" || parameters == "transport=tcp") transport = parameters.substr(10);
    else return {};
  }
  // TURN over TLS runs over TCP; plain TURN defaults to UDP.
  if (scheme == "turns") transport = "tcp";
  if (transport.empty()) transport = "udp";
  const std::string authority = hostAndPort(rest, scheme == "turns" ? 5349 : 3478);
  if (authority.empty() || username.empty()) return {};
  return scheme + "://" + percentEncoded(username) + ":" + percentEncoded(credential) + "@" + authority +
         "?transport=" + transport;
}

}  // namespace quorvex::webrtc::impl
