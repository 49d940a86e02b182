#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/bytes.hpp"
#include "common/protocol/result.hpp"
#include "viewer/app/services/secure_key_vault.hpp"

namespace quorvex::viewer {

inline constexpr const char* kIdentitySeedKey = "halvern_pr_ed25519_seed_b64";

// The viewer's Ed25519 device identity and its share of the protocol's crypto: every text
// it signs or checks is built by the shared protocol core, byte for byte as the host does.
class ViewerCryptoIdentity {
 public:
  // The stored seed, or a fresh one; either way the seed ends up in the sealed file.
  // A stored seed that is not 32 bytes of Base64 is an error, never silently replaced.
  static Result<std::shared_ptr<ViewerCryptoIdentity>> loadOrCreate(std::shared_ptr<SecureKeyVault> vault);

  ~ViewerCryptoIdentity();
  ViewerCryptoIdentity(const ViewerCryptoIdentity&) = delete;
  ViewerCryptoIdentity& operator=(const ViewerCryptoIdentity&) = delete;

  const std::string& publicKeyBase64() const { return publicKeyBase64_; }
  const std::string& fingerprintHex() const { return fingerprintHex_; }
  // Signature text over the UTF-8 bytes of `text`.
  std::string signUtf8(std::string_view text) const;

  // Deletes the stored seed; this object stays usable until the caller replaces it.
  Result<Done> wipeIdentity();

  // False for anything malformed rather than an error.
  static bool verifyEd25519Base64(std::string_view expectedFingerprint, std::string_view message,
                                  std::string_view publicKeyBase64, std::string_view signatureBase64);
  static std::string extractCanonicalDtlsFp(std::string_view sdp);
  static Result<std::string> computeScramV2PinProof(std::string_view hostDtlsFingerprint, std::int64_t iterations,
                                                    std::string_view challengeNonce, std::string_view saltBase64,
                                                    std::string_view sessionId, std::string_view pin,
                                                    std::string_view viewerDtlsFingerprint);
  // The same off the event loop (PBKDF2 with up to 600,000 rounds); `done` runs on
  // `context`'s thread, and not at all once `context` is gone.
  static void computeScramV2PinProofAsync(QObject* context, std::string hostDtlsFingerprint, std::int64_t iterations,
                                          std::string challengeNonce, std::string saltBase64, std::string sessionId,
                                          std::string pin, std::string viewerDtlsFingerprint,
                                          std::function<void(Result<std::string>)> done);
  static std::string base64UrlNoPad(const Bytes& bytes);

 private:
  ViewerCryptoIdentity(std::shared_ptr<SecureKeyVault> vault, Bytes seed, const Bytes& publicKey);

  std::shared_ptr<SecureKeyVault> vault_;
  Bytes seed_;
  Bytes publicKey_;
  std::string publicKeyBase64_;
  std::string fingerprintHex_;
};

}  // namespace quorvex::viewer
