#pragma once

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
};

}  // namespace quorvex::relay
