#include "relay/redacted_url.hpp"

namespace quorvex::relay {

std::string redactedUrl(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url.find("password") == std::string::npos ? url : "(connection string)";
  const auto authorityStart = scheme + 3;
  const auto at = url.find('@', authorityStart);
  const auto pathStart = url.find_first_of("/?", authorityStart);
  std::string redacted = url;
  if (at != std::string::npos && (pathStart == std::string::npos || at < pathStart)) {
    const auto colon = url.find(':', authorityStart);
    if (colon != std::string::npos && colon < at) redacted = url.substr(0, colon + 1) + "***" + url.substr(at);
  }
  // A password may also come as a query parameter.
  if (const auto query = redacted.find('?'); query != std::string::npos &&
                                             redacted.find("password", query) != std::string::npos) {
    redacted = redacted.substr(0, query) + "?***";
  }
  return redacted;
}

}  // namespace quorvex::relay
