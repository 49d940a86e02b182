#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::relay {

// Fresh secrets handed to clients, and the one hash form in which the store keeps them.
namespace secret_tokens {

// "qxa_" + 43 URL-safe characters (256 random bits).
std::string newAccessToken();
// Opaque token that authorises one offer.
std::string newGrantToken();
// "QX-XXXX-XXXX-XXXX" over an alphabet without look-alike characters (60 random bits).
std::string newPairingCode();
// Upper-cases and trims what a user typed; nothing when it cannot be a pairing code.
std::optional<std::string> normalizePairingCode(std::string_view typed);
// Six decimal digits, uniformly drawn.
std::string newShortCode();
bool isShortCode(std::string_view text);
// Random challenge of the signaling handshake.
std::string newNonce();
// An identifier nobody can guess: `prefix` + 24 hex digits.
std::string newId(std::string_view prefix);

// Lowercase hex SHA-256; what the store keeps in place of every secret.
std::string hashSecret(std::string_view secret);

}  // namespace secret_tokens
}  // namespace quorvex::relay
