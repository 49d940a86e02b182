#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// Host and viewer read SDP fingerprint lines slightly differently; both forms are part
// of the protocol, so each program asks for its own.
enum class DtlsFingerprintReader {
  // Lines end at LF, CR LF, lone CR, VT, FF, NEL, U+2028 and U+2029; white space may
  // follow "a=fingerprint:".
  Host,
  // Lines end at LF and CR LF only; the hash name must follow the colon directly.
  Viewer,
};

// The canonical DTLS fingerprint of an SDP: one "hash DIGEST" entry per distinct
// fingerprint line, sorted, joined by ",". "" when the SDP has no fitting line.
std::string extractCanonicalDtlsFp(std::string_view sdp, DtlsFingerprintReader reader);

}  // namespace quorvex
