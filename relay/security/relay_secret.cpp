/*
 * Loads or creates the relay's secret file and draws two separate keys from it, one for CSRF
 * tokens and one for sealing grant tokens. Loading goes through the same read and checks whether
 * the file was just written or already there. The raw secret is not kept in the object; only the
 * derived keys are.
 */
#include "relay/security/relay_secret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/protocol/aes_gcm.hpp"
#include "common/protocol/base64.hpp"
#include "common/protocol/digest.hpp"
#include "common/protocol/secure_random.hpp"

namespace quorvex::relay {
namespace {

Error secretError(const std::filesystem::path& file, const std::string& what) {
  return Error{"QuorvexRelay", 1, "relay secret " + file.string() + ": " + what};
}

// The purpose text is the HKDF info input, so one secret yields unrelated keys. Changing a purpose
// string changes its key, and grant tokens sealed before could no longer be opened.
Bytes deriveKey(const Bytes& secret, const char* purpose) {
  return hkdfSha256(secret, bytesOf("QuorvexRelay"), bytesOf(purpose), 32).value_or(Bytes(32, 0));
}

Result<Done> writeNewSecret(const std::filesystem::path& file) {
  // O_EXCL makes creation atomic: of several processes starting together only one writes, and the
  // others get EEXIST and go on to read that file. Mode 0600 applies from creation, so there is no
  // moment when others may read it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Done{};  // another relay process made it first
    return secretError(file, std::strerror(errno));
  }
  const std::string text = encodeBase64(secureRandomBytes(RelaySecret::kMinimumBytes)) + "\n";
  // A short write counts as failure, and fsync must succeed before the secret is used, so that
  // keys are not drawn from a file that a crash could lose.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    // A partial file left behind would exist at the next start, so load would not create a new one
    // and would fail on its content.
    std::filesystem::remove(file);
    return secretError(file, "cannot write");
  }
  return Done{};
}

}  // namespace

RelaySecret::RelaySecret(const Bytes& secret)
    : csrfKey_(deriveKey(secret, "page csrf tokens")), grantKey_(deriveKey(secret, "sealed grant tokens")) {}

Result<RelaySecret> RelaySecret::load(const std::filesystem::path& file, bool createIfMissing) {
  std::error_code ec;
  if (createIfMissing && !std::filesystem::exists(file, ec)) {
    if (auto created = writeNewSecret(file); !created) return created.error();
  }
  std::ifstream in(file);
  if (!in) return secretError(file, "cannot read");
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  auto secret = decodeBase64(text);
  if (!secret || secret->size() < kMinimumBytes) {
    return secretError(file, "needs Base64 of at least " + std::to_string(kMinimumBytes) + " random bytes");
  }
  return RelaySecret(*secret);
}

// Each call draws a new secret, so one ephemeral instance cannot open what another sealed.
RelaySecret RelaySecret::ephemeral() { return RelaySecret(secureRandomBytes(kMinimumBytes)); }

// The grant's id is bound into the seal but not stored in the result, so the caller must pass the
// same id again to open it.
std::string RelaySecret::sealGrantToken(const std::string& grantToken, const std::string& grantId) const {
  auto sealed = sealAes256Gcm(grantKey_, bytesOf(grantToken), bytesOf(grantId));
  return sealed ? encodeBase64(*sealed) : std::string();
}

std::optional<std::string> RelaySecret::openGrantToken(const std::string& sealed, const std::string& grantId) const {
  auto bytes = decodeBase64(sealed);
  if (!bytes) return std::nullopt;
  auto opened = openAes256Gcm(grantKey_, *bytes, bytesOf(grantId));
  if (!opened) return std::nullopt;
  return std::string(opened->begin(), opened->end());
}

}  // namespace quorvex::relay
