/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP interface. Sealing draws a
 * random nonce and stores it in front of the ciphertext, with the tag behind, so opening needs
 * only the key and the same associated data. The associated data is authenticated but not stored
 * in the output. Failures checked here give an empty result without saying which step failed.
 */
#include "aes_gcm.hpp"

#include <openssl/evp.h>

#include <limits>
#include <memory>

#include "secure_random.hpp"

namespace quorvex {
namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

constexpr std::size_t kKeyBytes = 32;

// EVP takes lengths as int; the margin of 64 keeps the casts well inside that range.
bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max() - 64); }

}  // namespace

std::optional<Bytes> sealAes256Gcm(const Bytes& key, const Bytes& plaintext, const Bytes& associatedData) {
  if (key.size() != kKeyBytes || !fitsInt(plaintext.size()) || !fitsInt(associatedData.size())) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const Bytes nonce = secureRandomBytes(kAesGcmNonceBytes);
  Bytes out(nonce);
  // The buffer already starts with the nonce and grows to its final size: 5 bytes of plaintext
  // give 12 + 5 + 16 = 33.
  out.resize(kAesGcmNonceBytes + plaintext.size() + kAesGcmTagBytes);
  int length = 0;
  // The order matters: cipher, nonce length, then key and nonce. Associated data goes in with a
  // null output before the plaintext, and the tag can be fetched only after the final step.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kAesGcmNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, associatedData.data(), static_cast<int>(associatedData.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kAesGcmNonceBytes, &length, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kAesGcmNonceBytes + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagBytes),
                          out.data() + kAesGcmNonceBytes + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<Bytes> openAes256Gcm(const Bytes& key, const Bytes& sealed, const Bytes& associatedData) {
  // The shortest valid input is 28 bytes, the nonce and tag around an empty plaintext; the check
  // also keeps the subtraction below from wrapping.
  if (key.size() != kKeyBytes || sealed.size() < kAesGcmNonceBytes + kAesGcmTagBytes || !fitsInt(sealed.size()) ||
      !fitsInt(associatedData.size())) {
    return std::nullopt;
  }
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const std::size_t cipherLength = sealed.size() - kAesGcmNonceBytes - kAesGcmTagBytes;
  // Copied because OpenSSL takes the tag through a non-const pointer.
  Bytes tag(sealed.end() - kAesGcmTagBytes, sealed.end());
  Bytes plaintext(cipherLength);
  int length = 0;
  // The tag must be set before the final step, which is where it is compared.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kAesGcmNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), sealed.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, associatedData.data(), static_cast<int>(associatedData.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plaintext.data(), &length, sealed.data() + kAesGcmNonceBytes,
                        static_cast<int>(cipherLength)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + length, &length) != 1) {
    // Decryption fills the buffer before the tag is checked, so unverified bytes must not reach
    // the caller.
    wipe(plaintext);
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace quorvex
