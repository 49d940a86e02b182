#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/protocol/bytes.hpp"
#include "common/protocol/result.hpp"

namespace quorvex::relay {

// The relay's own secret, and the keys drawn from it: one for the CSRF tokens of the pages,
// one that seals grant tokens in the store. Relays serving one database read the same file,
// so a page served by one relay can be posted to another and an approval made on one can be
// collected from another.
class RelaySecret {
 public:
  static constexpr std::size_t kMinimumBytes = 32;

  // Reads the file: Base64 of at least 32 random bytes (`openssl rand -base64 32`). When it
  // is missing and `createIfMissing`, writes a fresh one, private from its first byte.
  static Result<RelaySecret> load(const std::filesystem::path& file, bool createIfMissing);
  // A secret that lives only as long as this process.
  static RelaySecret ephemeral();

  const Bytes& csrfKey() const { return csrfKey_; }

  // AES-256-GCM bound to the grant's id; opening gives nothing when the secret or id differ.
  std::string sealGrantToken(const std::string& grantToken, const std::string& grantId) const;
  std::optional<std::string> openGrantToken(const std::string& sealed, const std::string& grantId) const;

 private:
  explicit RelaySecret(const Bytes& secret);

  Bytes csrfKey_;
  Bytes grantKey_;
};

}  // namespace quorvex::relay
