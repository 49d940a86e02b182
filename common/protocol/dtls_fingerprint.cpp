/*
 * Reduces the fingerprint lines of an SDP to one text that two parties can compare directly. The
 * SDP is split into lines by the reader's rules, each line is trimmed and parsed into a normalised
 * entry, and a set sorts the entries and drops repeats. Lines that do not parse are skipped
 * without an error. Lines are views into the caller's SDP, and text is first copied when an entry
 * is built.
 */
#include "dtls_fingerprint.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace quorvex {
namespace {

constexpr std::string_view kFingerprintPrefix = "a=fingerprint:";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Length of a line separator starting at `at`, 0 if there is none.
std::size_t separatorLength(std::string_view sdp, std::size_t at, DtlsFingerprintReader reader) {
  const auto c = static_cast<unsigned char>(sdp[at]);
  // Gives 0 past the end, so a separator cut short by the end of the SDP does not match and
  // nothing is read out of range.
  const auto next = [&](std::size_t k) { return at + k < sdp.size() ? static_cast<unsigned char>(sdp[at + k]) : 0; };
  if (c == '\n') return 1;
  if (c == '\r' && next(1) == '\n') return 2;
  // For the viewer a lone CR stays inside the line. "a=fingerprint:sha-256 AB<CR>x" is then one
  // line whose digest fails the character check, while the host splits it and accepts "sha-256
  // AB".
  if (reader == DtlsFingerprintReader::Viewer) return 0;
  if (c == '\r' || c == '\v' || c == '\f') return 1;
  if (c == 0xC2 && next(1) == 0x85) return 2;                                      // NEL
  if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 3;  // U+2028, U+2029
  return 0;
}

std::vector<std::string_view> splitLines(std::string_view sdp, DtlsFingerprintReader reader) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < sdp.size();) {
    const std::size_t length = separatorLength(sdp, i, reader);
    if (length == 0) {
      ++i;
      continue;
    }
    lines.push_back(sdp.substr(start, i - start));
    i += length;
    start = i;
  }
  // The rest after the last separator is a line too, empty when the SDP ends with a separator.
  lines.push_back(sdp.substr(start));
  return lines;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool isHashChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }
bool isDigestChar(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':'; }

// Parses one trimmed line: "A=Fingerprint:SHA-256 ab:cd" becomes "sha-256 AB:CD". Neither the hash
// name nor the digest length is checked against known algorithms.
std::optional<std::string> entryOf(std::string_view line, DtlsFingerprintReader reader) {
  if (!startsWithIgnoringCase(line, kFingerprintPrefix) || line.size() == kFingerprintPrefix.size()) {
    return std::nullopt;
  }
  std::string_view rest = line.substr(kFingerprintPrefix.size());
  if (reader == DtlsFingerprintReader::Host) {
    while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  }
  std::size_t hashEnd = 0;
  while (hashEnd < rest.size() && isHashChar(rest[hashEnd])) ++hashEnd;
  std::size_t digestStart = hashEnd;
  while (digestStart < rest.size() && isSpace(rest[digestStart])) ++digestStart;
  // A viewer line with a space after the colon stops here, because its hash name has length 0.
  if (hashEnd == 0 || digestStart == hashEnd || digestStart == rest.size()) return std::nullopt;
  const std::string_view digest = rest.substr(digestStart);
  // White space is not a digest character, so a further word after the digest rejects the line.
  if (!std::all_of(digest.begin(), digest.end(), isDigestChar)) return std::nullopt;

  std::string entry;
  entry.reserve(hashEnd + 1 + digest.size());
  for (char c : rest.substr(0, hashEnd)) entry.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  entry.push_back(' ');
  for (char c : digest) entry.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return entry;
}

}  // namespace

std::string extractCanonicalDtlsFp(std::string_view sdp, DtlsFingerprintReader reader) {
  // Entries are already normalised, so lines differing only in letter case or spacing collapse
  // into one.
  std::set<std::string> entries;  // ordered by bytes, which is ASCII order here
  for (std::string_view rawLine : splitLines(sdp, reader)) {
    const std::string_view line = trimmed(rawLine);
    if (line.empty()) continue;
    if (auto entry = entryOf(line, reader)) entries.insert(std::move(*entry));
  }
  std::string canonical;
  for (const std::string& entry : entries) {
    if (!canonical.empty()) canonical.push_back(',');
    canonical.append(entry);
  }
  return canonical;
}

}  // namespace quorvex
