#include <gtest/gtest.h>

#include <map>

#include "common/protocol/relay_endpoints.hpp"

namespace quorvex {
namespace {

using Environment = std::map<std::string, std::string>;

std::function<std::optional<std::string>(const char*)> lookup(const Environment& environment) {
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
  const RelayEndpoints defaults = defaultRelayEndpoints(lookup({}));
  EXPECT_EQ(defaults.serverHttpBase, "http://127.0.0.1:8787");
  EXPECT_EQ(defaults.serverWsUrl, "ws://127.0.0.1:8787/ws/remote");
}

}  // namespace
}  // namespace quorvex
