/*
 * Pins how fingerprint lines in an SDP text become one canonical string, for the host's way of
 * reading and for the viewer's. Each table row goes through extractCanonicalDtlsFp twice, once per
 * reader, with its own expected result. A last test feeds in raw bytes that are not an SDP at all.
 */
#include <gtest/gtest.h>

#include "common/protocol/dtls_fingerprint.hpp"

namespace quorvex {
namespace {

using Reader = DtlsFingerprintReader;

constexpr const char* kDigest = "AB:CD:EF:01";

// The two expected strings are kept apart because the readers disagree on some inputs; an empty
// string means no usable fingerprint line.
struct Case {
  const char* what;
  std::string sdp;
  std::string host;
  std::string viewer;
};

TEST(CanonicalDtlsFingerprint, BuildsOneSortedEntryPerDistinctLine) {
  const std::string entry = std::string("sha-256 ") + kDigest;
  // Canonical form has the hash name in small letters, the digest in capitals, and sorted entries
  // joined by commas, so sha-256 comes before sha-512. Literals are split after some hex escapes
  // because a following "a" would be read as another hex digit.
  const Case kCases[] = {
      {"plain CRLF SDP", "v=0\r\na=fingerprint:sha-256 AB:CD:EF:01\r\nm=video\r\n", entry, entry},
      {"same line in two media sections", "a=fingerprint:sha-256 AB:CD:EF:01\nm=video\na=fingerprint:sha-256 AB:CD:EF:01\n",
       entry, entry},
      {"hash in capitals, digest in small letters", "a=fingerprint:SHA-256 ab:cd:ef:01\n", entry, entry},
      {"prefix in capitals", "A=FINGERPRINT:sha-256 AB:CD:EF:01\n", entry, entry},
      {"two hash functions, sorted", "a=fingerprint:sha-512 12:34\na=fingerprint:sha-256 AB:CD:EF:01\n",
       entry + ",sha-512 12:34", entry + ",sha-512 12:34"},
      {"surrounding white space trimmed", "  a=fingerprint:sha-256 AB:CD:EF:01 \t\n", entry, entry},
      {"tabs between tokens", "a=fingerprint:sha-256\t\tAB:CD:EF:01\n", entry, entry},
      {"no fingerprint line", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\n", "", ""},
      {"empty SDP", "", "", ""},
      {"prefix only", "a=fingerprint:\n", "", ""},
      {"three tokens", "a=fingerprint:sha-256 AB:CD EF\n", "", ""},
      {"one token", "a=fingerprint:sha-256\n", "", ""},
      {"bad hash characters", "a=fingerprint:sha_256 AB:CD\n", "", ""},
      {"bad digest characters", "a=fingerprint:sha-256 AB:CG\n", "", ""},
      // The two readers differ here.
      {"space after the colon", "a=fingerprint: sha-256 AB:CD:EF:01\n", entry, ""},
      {"lone CR line ends", "v=0\ra=fingerprint:sha-256 AB:CD:EF:01\rm=video", entry, ""},
      {"U+2028 line ends", "v=0\xe2\x80\xa8" "a=fingerprint:sha-256 AB:CD:EF:01\xe2\x80\xa8m=x", entry, ""},
      {"NEL line ends", "v=0\xc2\x85" "a=fingerprint:sha-256 AB:CD:EF:01", entry, ""},
      {"form feed line ends", "a=fingerprint:sha-256 AB:CD:EF:01\fm=x", entry, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(extractCanonicalDtlsFp(c.sdp, Reader::Host), c.host) << "host: " << c.what;
    EXPECT_EQ(extractCanonicalDtlsFp(c.sdp, Reader::Viewer), c.viewer) << "viewer: " << c.what;
  }
}

TEST(CanonicalDtlsFingerprint, SurvivesArbitraryBytes) {
  std::string noise;
  // 131 is odd, so each run of 256 steps yields every byte value once, starting 7, 138, 13.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 131 + 7) & 0xff));
  EXPECT_NO_FATAL_FAILURE(extractCanonicalDtlsFp(noise, Reader::Host));
  // Ends with the first two of the three bytes of U+2028, so a reader looking for that line end
  // meets a cut-off sequence.
  EXPECT_NO_FATAL_FAILURE(extractCanonicalDtlsFp(noise + "\xe2\x80", Reader::Host));
}

}  // namespace
}  // namespace quorvex
