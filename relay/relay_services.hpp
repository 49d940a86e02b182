#pragma once

#include <atomic>
#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "relay/account_service.hpp"
#include "relay/http/rest_api.hpp"
#include "relay/http/web_pages.hpp"
#include "relay/relay_settings.hpp"
#include "relay/signaling/message_router.hpp"
#include "relay/signaling/signaling_service.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// What every connection of one relay shares. Sessions hold it by shared_ptr; it outlives them.
struct RelayServices {
  RelaySettings settings;
  std::shared_ptr<RelayStore> store;
  std::shared_ptr<MessageRouter> router;
  std::shared_ptr<AccountService> accounts;
  std::shared_ptr<SignalingService> signaling;
  std::shared_ptr<RestApi> rest;
  std::shared_ptr<WebPages> pages;
  // Blocking work (store, password hashing) runs here, never on the network threads.
  std::unique_ptr<boost::asio::thread_pool> storeWorkers;
  std::atomic<int> openConnections{0};
};

// Counts one open connection for as long as some session holds it.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<RelayServices> services) : services_(std::move(services)) {
    services_->openConnections++;
  }
  ~ConnectionSlot() { services_->openConnections--; }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::shared_ptr<RelayServices> services_;
};

}  // namespace quorvex::relay
