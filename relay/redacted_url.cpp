/*
 * Masks passwords of connection URLs in text. redactedUrl shortens one URL for display. For output
 * in general, hideInOutput records a URL and the secrets within it in one process-wide list,
 * withSecretsHidden replaces them in a text, and SecretHidingBuffer applies that to what is
 * written through it. A URL has to be recorded before the text that may quote it is written.
 */
#include "relay/redacted_url.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace quorvex::relay {

std::string redactedUrl(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url.find("password") == std::string::npos ? url : "(connection string)";
  const auto authorityStart = scheme + 3;
  // The last "@" before the query ends the user part: a password may hold "@" or "/".
  const auto queryStart = url.find('?', authorityStart);
  const auto at = url.rfind('@', queryStart == std::string::npos ? std::string::npos : queryStart);
  std::string redacted = url;
  if (at != std::string::npos && at > authorityStart) {
    const auto colon = url.find(':', authorityStart);
    // A colon after the "@" belongs to the port, so a URL with a user but no password stays as it
    // is.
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

namespace quorvex::relay {
namespace {

// Shorter secrets would mask ordinary words of a message; the whole URL still goes.
constexpr std::size_t kShortestMaskedPiece = 3;

struct HiddenSecrets {
  std::mutex mutex;
  std::vector<std::string> pieces;  // longest first
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
HiddenSecrets& hiddenSecrets() {
  static HiddenSecrets secrets;
  return secrets;
}

// "p%40ss" becomes "p@ss", while a "%" without two hex digits after it stays, as does "+".
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Every "password=VALUE" of a query or a key=value connection string.
void addPasswordParameters(const std::string& text, std::vector<std::string>& found) {
  for (std::size_t at = text.find("password="); at != std::string::npos; at = text.find("password=", at + 1)) {
    const std::size_t start = at + 9;
    const std::size_t end = text.find_first_of("& ", start);
    found.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
}

// The URL itself comes first and is skipped by the decoding loop. The other pieces are kept both
// as written and decoded, because a message may quote either form.
std::vector<std::string> secretsOf(const std::string& url) {
  std::vector<std::string> found{url};
  if (const auto scheme = url.find("://"); scheme != std::string::npos) {
    // The last "@" ends the user part: a password may hold "@", "/" or a bare "%".
    const auto authorityStart = scheme + 3;
    const auto at = url.rfind('@');
    if (at != std::string::npos && at > authorityStart) {
      const std::string userInfo = url.substr(authorityStart, at - authorityStart);
      if (const auto colon = userInfo.find(':'); colon != std::string::npos) found.push_back(userInfo.substr(colon + 1));
    }
  }
  addPasswordParameters(url, found);
  // Fixed before the loop, which appends to the same vector and would otherwise decode its own
  // results.
  const std::size_t given = found.size();
  for (std::size_t i = 1; i < given; ++i) found.push_back(percentDecoded(found[i]));
  return found;
}

}  // namespace

void hideInOutput(const std::string& url) {
  if (url.empty()) return;
  HiddenSecrets& secrets = hiddenSecrets();
  std::lock_guard lock(secrets.mutex);
  for (std::string& piece : secretsOf(url)) {
    if (piece.size() < kShortestMaskedPiece && piece != url) continue;
    if (std::find(secrets.pieces.begin(), secrets.pieces.end(), piece) == secrets.pieces.end()) {
      secrets.pieces.push_back(std::move(piece));
    }
  }
  // Longest first, so a whole URL is replaced before its password alone could break it up and keep
  // it from matching.
  std::sort(secrets.pieces.begin(), secrets.pieces.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string withSecretsHidden(std::string text) {
  HiddenSecrets& secrets = hiddenSecrets();
  std::lock_guard lock(secrets.mutex);
  for (const std::string& piece : secrets.pieces) {
    const std::string shown = piece.find("://") != std::string::npos ? redactedUrl(piece) : "***";
    // The search goes on behind the replacement: a URL without a password is shown unchanged, and
    // searching it again would never end.
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + shown.size())) {
      text.replace(at, piece.size(), shown);
    }
  }
  return text;
}

// Characters gather in line_ until a newline or a flush, so a secret written in several inserts is
// searched as one string.
SecretHidingBuffer::int_type SecretHidingBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  line_ += traits_type::to_char_type(c);
  if (c == '\n') sync();
  return c;
}

int SecretHidingBuffer::sync() {
  if (!line_.empty()) {
    target_ << withSecretsHidden(std::move(line_));
    line_.clear();
  }
  target_.flush();
  return 0;
}

}  // namespace quorvex::relay
