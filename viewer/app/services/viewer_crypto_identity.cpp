/*
 * Holds the viewer's Ed25519 seed and offers the signing, checking and PIN proof steps of the
 * protocol. loadOrCreate is the way in: it reads or generates the seed, derives the public key,
 * saves the seed and then builds the object, so an instance exists only after its seed was stored.
 * The static functions need no identity and forward to the shared protocol code; the asynchronous
 * proof runs the same calculation on a pool thread and posts the result back.
 */
#include "viewer_crypto_identity.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "common/protocol/base64.hpp"
#include "common/protocol/dtls_fingerprint.hpp"
#include "common/protocol/ed25519.hpp"
#include "common/protocol/key_forms.hpp"
#include "common/protocol/pin_proof.hpp"

namespace quorvex::viewer {
namespace {

constexpr const char* kErrorDomain = "Quorvex";
constexpr int kInvalidKey = 1001;

}  // namespace

// The key text and fingerprint are computed once here, from the public key that loadOrCreate
// derived from this same seed.
ViewerCryptoIdentity::ViewerCryptoIdentity(std::shared_ptr<SecureKeyVault> vault, Bytes seed, const Bytes& publicKey)
    : vault_(std::move(vault)),
      seed_(std::move(seed)),
      publicKey_(publicKey),
      publicKeyBase64_(publicKeyText(publicKey)),
      fingerprintHex_(keyFingerprintHex(publicKey)) {}

ViewerCryptoIdentity::~ViewerCryptoIdentity() { wipe(seed_); }

Result<std::shared_ptr<ViewerCryptoIdentity>> ViewerCryptoIdentity::loadOrCreate(std::shared_ptr<SecureKeyVault> vault) {
  Bytes seed;
  if (auto stored = vault->read(kIdentitySeedKey)) {
    auto decoded = decodeBase64(*stored);
    // The Base64 text is as secret as the seed, so it is cleared before any of the returns below.
    wipe(*stored);
    // Valid Base64 may still have the wrong length, for example 31 bytes; those decoded bytes are
    // wiped too before the error goes out.
    if (!decoded || decoded->size() != kEd25519SeedBytes) {
      if (decoded) wipe(*decoded);
      return Error{kErrorDomain, kInvalidKey, "Invalid Ed25519 key"};
    }
    seed = std::move(*decoded);
  } else {
    seed = generateEd25519Seed();
  }
  const auto publicKey = ed25519PublicKeyFromSeed(seed);
  if (!publicKey) return Error{kErrorDomain, kInvalidKey, "Invalid Ed25519 key"};

  // A seed that was just read is written again as well: the vault may have returned it from plain
  // preferences after a failed move, and this write tries again and reports the failure. A fresh
  // seed must be stored before use, or the next start would generate a different identity.
  std::string seedText = encodeBase64(seed);
  auto written = vault->write(kIdentitySeedKey, seedText);
  wipe(seedText);
  if (!written) return written.error();
  // The constructor is private, so make_shared could not call it.
  return std::shared_ptr<ViewerCryptoIdentity>(new ViewerCryptoIdentity(std::move(vault), std::move(seed), *publicKey));
}

std::string ViewerCryptoIdentity::signUtf8(std::string_view text) const {
  // The seed is 32 bytes by construction, so signing cannot fail.
  return signatureText(ed25519Sign(seed_, text).value_or(Bytes{}));
}

// The copy in seed_ stays in memory until the destructor wipes it.
Result<Done> ViewerCryptoIdentity::wipeIdentity() { return vault_->remove(kIdentitySeedKey); }

bool ViewerCryptoIdentity::verifyEd25519Base64(std::string_view expectedFingerprint, std::string_view message,
                                               std::string_view publicKeyBase64, std::string_view signatureBase64) {
  return verifyEd25519Signature(publicKeyBase64, expectedFingerprint, message, signatureBase64);
}

std::string ViewerCryptoIdentity::extractCanonicalDtlsFp(std::string_view sdp) {
  return quorvex::extractCanonicalDtlsFp(sdp, DtlsFingerprintReader::Viewer);
}

Result<std::string> ViewerCryptoIdentity::computeScramV2PinProof(std::string_view hostDtlsFingerprint,
                                                                 std::int64_t iterations,
                                                                 std::string_view challengeNonce,
                                                                 std::string_view saltBase64, std::string_view sessionId,
                                                                 std::string_view pin,
                                                                 std::string_view viewerDtlsFingerprint) {
  // The namespace is needed: without it the name would mean this member function, which would call
  // itself without end.
  return quorvex::computeScramV2PinProof(hostDtlsFingerprint, iterations, challengeNonce, saltBase64, sessionId, pin,
                                         viewerDtlsFingerprint);
}

void ViewerCryptoIdentity::computeScramV2PinProofAsync(QObject* context, std::string hostDtlsFingerprint,
                                                       std::int64_t iterations, std::string challengeNonce,
                                                       std::string saltBase64, std::string sessionId, std::string pin,
                                                       std::string viewerDtlsFingerprint,
                                                       std::function<void(Result<std::string>)> done) {
  QPointer<QObject> receiver(context);
  // The task holds its own copies of the texts, so it does not depend on the caller's strings. It
  // is mutable so that it can clear its copy of the PIN and move `done` onward.
  QThreadPool::globalInstance()->start([=, done = std::move(done)]() mutable {
    auto proof = computeScramV2PinProof(hostDtlsFingerprint, iterations, challengeNonce, saltBase64, sessionId, pin,
                                        viewerDtlsFingerprint);
    wipe(pin);
    // Posted to the application object, which outlives every context; the context itself
    // is checked on its own thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver, done = std::move(done), proof = std::move(proof)]() mutable {
          // This runs on the application object's thread, so `context` has to live on that thread
          // for the check and the call to belong together.
          if (receiver) done(std::move(proof));
        },
        Qt::QueuedConnection);
  });
}

std::string ViewerCryptoIdentity::base64UrlNoPad(const Bytes& bytes) { return encodeBase64Url(bytes); }

}  // namespace quorvex::viewer
