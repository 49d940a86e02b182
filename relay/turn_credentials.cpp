/*
 * Builds the ICE server list for one device: iceServersFor makes a user name that carries the
 * expiry, turnCredential signs it with the shared secret, and both go into the same entry.
 */
#include "relay/turn_credentials.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/protocol/base64.hpp"

namespace quorvex::relay {

std::string turnUserName(std::int64_t expiresAt, const std::string& deviceId) {
  return std::to_string(expiresAt) + ":" + deviceId;
}

std::string turnCredential(const std::string& secret, const std::string& userName) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(userName.data()), userName.size(), digest, &length) == nullptr) {
    return {};
  }
  // Only the bytes HMAC wrote are encoded, not the whole buffer: SHA-1 gives 20 bytes, which
  // become 28 Base64 characters.
  return encodeBase64(Bytes(digest, digest + length));
}

std::vector<protocol::signaling::IceServer> iceServersFor(const std::vector<std::string>& iceUrls,
                                                          const TurnSettings& turn, const std::string& deviceId,
                                                          std::int64_t nowSeconds) {
  std::vector<protocol::signaling::IceServer> servers;
  if (!iceUrls.empty()) servers.push_back({iceUrls, std::nullopt, std::nullopt});
  if (turn.enabled()) {
    // The signed string must be exactly the one sent, because the TURN server recomputes the HMAC
    // from it. At 1000 with a lifetime of 600 the name starts with "1600:".
    const std::string userName = turnUserName(nowSeconds + turn.lifetime.count(), deviceId);
    servers.push_back({turn.urls, userName, turnCredential(turn.secret, userName)});
  }
  return servers;
}

}  // namespace quorvex::relay
