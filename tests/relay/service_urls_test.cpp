/*
 * Checks how the URLs of the relay's database and Redis services are shown, masked and split into
 * parts. redactedUrl works on one URL at a time, while hideInOutput remembers a password that
 * withSecretsHidden later masks in any text, so the registering call must come first.
 * parseRedisUrl gives either all the parts or an error with a description.
 */
#include <gtest/gtest.h>

#include "relay/redacted_url.hpp"
#include "relay/signaling/redis_connection.hpp"

namespace quorvex::relay {
namespace {

TEST(ServiceUrls, PasswordsAreHiddenWhereverTheUrlCarriesThem) {
  struct Case {
    const char* url;
    const char* shown;
  };
  // A query is replaced whole, user=relay included, and a key=value string is not shown at all. In
  // the last case the password p@ss/w0rd holds both separators, so the user part must end at the
  // last '@'.
  for (const Case& c : {Case{"postgresql://relay:s3cret@db:5432/quorvex", "postgresql://relay:***@db:5432/quorvex"},
                        Case{"redis://:s3cret@127.0.0.1:6379", "redis://:***@127.0.0.1:6379"},
                        Case{"postgresql://db/quorvex?user=relay&password=s3cret", "postgresql://db/quorvex?***"},
                        Case{"postgresql://relay@db/quorvex", "postgresql://relay@db/quorvex"},
                        Case{"host=db password=s3cret", "(connection string)"},
                        Case{"postgresql://relay:p@ss/w0rd@db/quorvex", "postgresql://relay:***@db/quorvex"}}) {
    EXPECT_EQ(redactedUrl(c.url), c.shown) << c.url;
  }
}

TEST(ServiceUrls, TheirPasswordsAreMaskedInAnyText) {
  // This password is not valid percent-encoding, since "ss" is no hex pair, so it must be masked
  // exactly as written. The next one decodes from bus%40secret to bus@secret, and the text below
  // holds the decoded form.
  hideInOutput("postgresql://relay:pa%ss-w0rd@db/quorvex");
  hideInOutput("redis://:bus%40secret@127.0.0.1:6379");
  const std::string text = withSecretsHidden(
      "connect: invalid percent-encoded token: \"pa%ss-w0rd\"; bus auth bus@secret failed; "
      "url postgresql://relay:pa%ss-w0rd@db/quorvex");
  EXPECT_EQ(text.find("pa%ss-w0rd"), std::string::npos) << text;
  EXPECT_EQ(text.find("bus@secret"), std::string::npos) << text;
  EXPECT_NE(text.find("postgresql://relay:***@db/quorvex"), std::string::npos) << text;
  EXPECT_NE(text.find("invalid percent-encoded token"), std::string::npos) << "the rest of the message went: " << text;
}

TEST(ServiceUrls, RedisUrlsGiveTheirPartsOrAClearError) {
  struct Case {
    const char* url;
    bool valid;
    const char* host;
    int port;
    const char* username;
    const char* password;
    int database;
  };
  for (const Case& c : {Case{"redis://127.0.0.1", true, "127.0.0.1", 6379, "", "", 0},
                        Case{"redis://:p%40ss@bus.internal:6380/2", true, "bus.internal", 6380, "", "p@ss", 2},
                        Case{"redis://relay:pw@[::1]:7000", true, "::1", 7000, "relay", "pw", 0},
                        Case{"redis://", true, "127.0.0.1", 6379, "", "", 0},
                        Case{"http://127.0.0.1:6379", false, "", 0, "", "", 0},
                        Case{"redis://127.0.0.1:99999", false, "", 0, "", "", 0},
                        Case{"redis://127.0.0.1:port", false, "", 0, "", "", 0},
                        Case{"redis://127.0.0.1/16", false, "", 0, "", "", 0},
                        Case{"redis://[::1", false, "", 0, "", "", 0}}) {
    const auto parsed = parseRedisUrl(c.url);
    ASSERT_EQ(parsed.ok(), c.valid) << c.url;
    if (!c.valid) {
      EXPECT_FALSE(parsed.error().description.empty()) << c.url;
      // The remaining columns of an invalid case are fillers, and there is no value to compare
      // them with.
      continue;
    }
    EXPECT_EQ(parsed.value().host, c.host) << c.url;
    EXPECT_EQ(parsed.value().port, c.port) << c.url;
    EXPECT_EQ(parsed.value().username, c.username) << c.url;
    EXPECT_EQ(parsed.value().password, c.password) << c.url;
    EXPECT_EQ(parsed.value().database, c.database) << c.url;
  }
}

}  // namespace
}  // namespace quorvex::relay
