/*
 * Checks the credentials made for a TURN server and the server list that carries them. The user
 * name is the expiry time, a colon and the device id; the credential is the base64 of that name's
 * HMAC-SHA1 under the shared secret. The expected values come from the openssl command line, so
 * the relay's result is compared with an independent one.
 */
#include "relay/turn_credentials.hpp"

#include <gtest/gtest.h>

#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex::relay {
namespace {

// The credential the TURN server computes for itself, by the openssl command line.
std::string opensslCredential(const std::string& secret, const std::string& userName) {
  // printf '%s' adds no newline, which would change the digest, and -binary passes on raw bytes
  // instead of hex. The arguments sit in single quotes, so neither may contain one.
  std::string credential = testing::runShell("printf '%s' '" + userName + "' | openssl dgst -sha1 -hmac '" + secret +
                                             "' -binary | openssl base64 -A");
  while (!credential.empty() && (credential.back() == '\n' || credential.back() == '\r')) credential.pop_back();
  return credential;
}

TEST(TurnCredentials, MatchTheSharedSecretSchemeOfTheTurnServer) {
  struct Case {
    std::string secret, deviceId;
    std::int64_t expiresAt;
  };
  // The second expiry is beyond the signed 32-bit limit of 2,147,483,647, and the last one is
  // zero.
  const Case cases[] = {
      {"north-wind", "dev_0123abcd", 1'700'003'600},
      {"a much longer secret of forty characters!", "host_9", 4'102'444'800},
      {"s", "v", 0},
  };
  for (const Case& c : cases) {
    const std::string userName = turnUserName(c.expiresAt, c.deviceId);
    EXPECT_EQ(userName, std::to_string(c.expiresAt) + ":" + c.deviceId);
    EXPECT_EQ(turnCredential(c.secret, userName), opensslCredential(c.secret, userName)) << userName;
  }
}

TEST(TurnCredentials, EachDeviceGetsItsOwnCredentialValidForTheLifetime) {
  const TurnSettings turn{{"turn:turn.example.org:3478", "turns:turn.example.org:5349"}, "north-wind",
                          std::chrono::seconds(4200)};
  // The time 1,700,000,000 plus the lifetime of 4200 seconds gives the 1700004200 in the user name
  // below.
  const auto servers = iceServersFor({"stun:turn.example.org:3478"}, turn, "dev_viewer", 1'700'000'000);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].urls, std::vector<std::string>{"stun:turn.example.org:3478"});
  EXPECT_FALSE(servers[0].username) << "a STUN entry carries no credentials";
  EXPECT_EQ(servers[1].urls, turn.urls);
  EXPECT_EQ(servers[1].username, "1700004200:dev_viewer");
  EXPECT_EQ(servers[1].credential, opensslCredential("north-wind", "1700004200:dev_viewer"));
  for (const auto& server : servers) {
    EXPECT_EQ(server.credential.value_or("").find("north-wind"), std::string::npos) << "the secret left the relay";
  }

  EXPECT_TRUE(iceServersFor({}, TurnSettings{}, "dev", 0).empty());
  const TurnSettings withoutSecret{{"turn:turn.example.org:3478"}, "", std::chrono::seconds(60)};
  EXPECT_TRUE(iceServersFor({}, withoutSecret, "dev", 0).empty()) << "TURN without a secret is handed out nowhere";
}

}  // namespace
}  // namespace quorvex::relay
