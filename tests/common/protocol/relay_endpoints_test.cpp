/*
 * Checks where the relay's addresses come from and which source wins: environment variables first,
 * then stored addresses or the system file, then the built-in local default. The environment is
 * passed in as a lookup function, so the tests never touch the real process environment. Addresses
 * typed by a user go through normalizedRelayUrl, which returns a trimmed base URL or nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/protocol/relay_endpoints.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex {
namespace {

using Environment = std::map<std::string, std::string>;

std::function<std::optional<std::string>(const char*)> lookup(const Environment& environment) {
  // The lambda holds its own copy of the map, so it stays valid after a temporary such as the one
  // in lookup({}) is gone. An unset name gives nullopt and a name set to "" gives an empty string.
  return [environment](const char* name) -> std::optional<std::string> {
    const auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
}

TEST(RelayEndpoints, EnvironmentWinsOverStoredAddresses) {
  const RelayEndpoints stored{"https://stored.example", "wss://stored.example/ws/remote"};
  struct Case {
    const char* what;
    Environment environment;
    RelayEndpoints expected;
  };
  const Case kCases[] = {
      {"nothing set", {}, stored},
      {"empty values are ignored", {{"QUORVEX_RELAY_URL", ""}, {"QUORVEX_SIGNALING_URL", ""}}, stored},
      {"relay URL derives the socket", {{"QUORVEX_RELAY_URL", "http://127.0.0.1:9000/"}},
       {"http://127.0.0.1:9000", "ws://127.0.0.1:9000/ws/remote"}},
      {"https gives wss", {{"QUORVEX_RELAY_URL", "https://relay.example"}},
       {"https://relay.example", "wss://relay.example/ws/remote"}},
      {"explicit socket URL", {{"QUORVEX_SIGNALING_URL", "ws://10.0.0.1:1/x"}},
       {"https://stored.example", "ws://10.0.0.1:1/x"}},
      {"both", {{"QUORVEX_RELAY_URL", "http://a:1"}, {"QUORVEX_SIGNALING_URL", "ws://b:2/ws/remote"}},
       {"http://a:1", "ws://b:2/ws/remote"}},
  };
  for (const Case& c : kCases) {
    const RelayEndpoints effective = effectiveRelayEndpoints(stored, lookup(c.environment));
    EXPECT_EQ(effective.serverHttpBase, c.expected.serverHttpBase) << c.what;
    EXPECT_EQ(effective.serverWsUrl, c.expected.serverWsUrl) << c.what;
  }
  // The file path does not exist, which is no error: the built-in local addresses apply.
  const RelayEndpoints defaults = defaultRelayEndpoints(lookup({}), "/nonexistent/relay-url");
  EXPECT_EQ(defaults.serverHttpBase, "http://127.0.0.1:8787");
  EXPECT_EQ(defaults.serverWsUrl, "ws://127.0.0.1:8787/ws/remote");
}

TEST(RelayEndpoints, TypedAddressesBecomeTheRestBaseOrAreRefused) {
  // Accepted are http or https with a host, an optional port and at most a closing slash; outer
  // spaces are dropped. A missing scheme or host, a path, a query, user information or an inner
  // space gives nullopt.
  const std::pair<const char*, std::optional<std::string>> kCases[] = {
      {"http://192.168.0.5:8787", "http://192.168.0.5:8787"},
      {"  https://relay.example/  ", "https://relay.example"},
      {"http://[::1]:8787", "http://[::1]:8787"},
      {"192.168.0.5:8787", std::nullopt},
      {"ftp://relay.example", std::nullopt},
      {"http://", std::nullopt},
      {"http://:8787", std::nullopt},
      {"http://relay.example/path", std::nullopt},
      {"http://relay.example?x=1", std::nullopt},
      {"http://user@relay.example", std::nullopt},
      {"http://relay example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [typed, expected] : kCases) {
    EXPECT_EQ(normalizedRelayUrl(typed), expected) << typed;
  }
}

TEST(RelayEndpoints, SystemFileSetsTheDefaultAndTheEnvironmentStillWins) {
  const testing::TempDir dir;
  const auto file = dir.path() / "relay-url";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read. The comment, the blank line and the unusable line are passed over, and the fourth line
  // counts, without its slash.
  std::ofstream(file) << "# the relay of this site\n\nnot an address\nhttps://relay.site.example/\n";
  EXPECT_EQ(defaultRelayEndpoints(lookup({}), file.string()).serverHttpBase, "https://relay.site.example");
  EXPECT_EQ(defaultRelayEndpoints(lookup({}), file.string()).serverWsUrl, "wss://relay.site.example/ws/remote");
  EXPECT_EQ(defaultRelayEndpoints(lookup({{"QUORVEX_RELAY_URL", "http://10.0.0.2:1"}}), file.string()).serverHttpBase,
            "http://10.0.0.2:1");
  // Opening the file again empties it first, so only the comment is left and the built-in default
  // returns.
  std::ofstream(file) << "# nothing here\n";
  EXPECT_EQ(defaultRelayEndpoints(lookup({}), file.string()).serverHttpBase, "http://127.0.0.1:8787");
}

}  // namespace
}  // namespace quorvex
