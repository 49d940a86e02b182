/*
 * Checks the rewriting of browser-style STUN and TURN URLs into the form webrtcbin takes, where an
 * empty result means that the server is not used.
 */
#include <gtest/gtest.h>

#include "common/webrtc/impl/ice_server_urls.hpp"

namespace quorvex::webrtc::impl {
namespace {

TEST(IceServerUrls, BrowserFormBecomesWebrtcbinForm) {
  struct Case {
    std::string url;
    std::string expected;
  };
  // A missing port becomes 3478, and a URL already in the target form passes unchanged.
  const Case stun[] = {
      {"stun:stun.example.org", "stun://stun.example.org:3478"},
      {"stun:stun.example.org:19302", "stun://stun.example.org:19302"},
      {"stun://127.0.0.1:3478", "stun://127.0.0.1:3478"},
      {"stun:[2001:db8::1]:3478", "stun://[2001:db8::1]:3478"},
      {"stun:", ""},
      {"stuns:stun.example.org:5349", ""},  // the ICE agent has no STUN over TLS
      {"turn:turn.example.org", ""},
      {"stun:user@host:3478", ""},
  };
  for (const Case& c : stun) EXPECT_EQ(webrtcbinStunUrl(c.url), c.expected) << c.url;

  // The relay's user names hold a colon and its credentials Base64's "+", "/" and "=".
  const std::string user = "1700004200:dev_1", credential = "ab+/cd==";
  // Inside the user name the colon turns into %3A, so the one colon left plain separates name from
  // credential; "+", "/" and "=" become %2B, %2F and %3D.
  const std::string encoded = "1700004200%3Adev_1:ab%2B%2Fcd%3D%3D@";
  // Without a port or transport, turn gets 3478 over UDP and turns gets 5349 over TCP; an explicit
  // value is kept, and an unknown transport is refused.
  const Case turn[] = {
      {"turn:turn.example.org", "turn://" + encoded + "turn.example.org:3478?transport=udp"},
      {"turn:turn.example.org:3479?transport=udp", "turn://" + encoded + "turn.example.org:3479?transport=udp"},
      {"turn:turn.example.org:443?transport=tcp", "turn://" + encoded + "turn.example.org:443?transport=tcp"},
      {"turns:turn.example.org", "turns://" + encoded + "turn.example.org:5349?transport=tcp"},
      {"turns:turn.example.org:443?transport=tcp", "turns://" + encoded + "turn.example.org:443?transport=tcp"},
      {"turn:turn.example.org?transport=sctp", ""},
      {"turn:", ""},
      {"stun:stun.example.org", ""},
  };
  for (const Case& c : turn) EXPECT_EQ(webrtcbinTurnUrl(c.url, user, credential), c.expected) << c.url;
  EXPECT_EQ(webrtcbinTurnUrl("turn:turn.example.org", "", ""), "") << "TURN without credentials is never used";
}

}  // namespace
}  // namespace quorvex::webrtc::impl
