#pragma once

#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "relay/account_service.hpp"
#include "relay/approval_service.hpp"
#include "relay/http/app_files.hpp"
#include "relay/http/rest_api.hpp"
#include "relay/http/web_pages.hpp"
#include "relay/ice_servers.hpp"
#include "relay/relay_settings.hpp"
#include "relay/security/connection_limiter.hpp"
#include "relay/security/password_work_pool.hpp"
#include "relay/security/relay_secret.hpp"
#include "relay/signaling/message_router.hpp"
#include "relay/signaling/signaling_service.hpp"
#include "relay/store/relay_store.hpp"

namespace quorvex::relay {

// What every connection of one relay shares. Sessions hold it by shared_ptr; it outlives them.
struct RelayServices {
  RelaySettings settings;
  std::shared_ptr<RelayStore> store;
  std::shared_ptr<MessageRouter> router;
  std::shared_ptr<const RelaySecret> secret;
  std::shared_ptr<const IceServerList> iceServers;
  std::shared_ptr<AccountService> accounts;
  std::shared_ptr<ApprovalService> approvals;
  std::shared_ptr<SignalingService> signaling;
  std::shared_ptr<RestApi> rest;
  std::shared_ptr<WebPages> pages;
  std::shared_ptr<const AppFiles> appFiles;
  // Blocking store work runs here, never on the network threads.
  std::unique_ptr<boost::asio::thread_pool> storeWorkers;
  // Requests that hash a password run here, apart from the store work.
  std::unique_ptr<PasswordWorkPool> passwordWorkers;
  std::shared_ptr<ConnectionLimiter> connections;
};

}  // namespace quorvex::relay
