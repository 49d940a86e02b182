#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/protocol/result.hpp"
#include "relay/relay_settings.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// A running relay: REST, pages and signaling on one listening port, served by a small pool
// of network threads, with store work on its own workers. Stops on stop() or destruction.
class RelayServer {
 public:
  // Binds (port 0 picks a free one), then serves in the background. When no public URL is
  // set, it is derived from the bound address.
  static Result<std::unique_ptr<RelayServer>> start(RelaySettings settings, std::shared_ptr<RelayStore> store);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  std::uint16_t port() const;
  const std::string& publicUrl() const;
  // The cap on open connections in force: the setting, lowered to fit the descriptor limit.
  int connectionCap() const;
  void stop();

  struct Impl;

 private:
  explicit RelayServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::relay
