#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "viewer/app/services/desktop_hardware_vault.hpp"
#include "tests/fixtures/fake_hardware_identity.hpp"
#include "viewer/app/services/remote_api_client.hpp"
#include "viewer/app/services/settings_preference_store.hpp"

namespace quorvex::viewer::testing {

using namespace std::chrono_literals;

// A handed-on message in its wire form again: what the relay sent for the types the
// catalogue keeps whole, the catalogue's own form for the rest.
inline nlohmann::json wireFormOf(const protocol::signaling::ViewerInbound& message) {
  return std::visit(
      [](const auto& typed) -> nlohmann::json {
        using Message = std::decay_t<decltype(typed)>;
        if constexpr (std::is_same_v<Message, protocol::signaling::UnknownMessage> ||
                      std::is_same_v<Message, protocol::signaling::TwoFactorPrompt>) {
          return typed.message;
        } else {
          return typed.toJson();
        }
      },
      message);
}
using Json = nlohmann::json;

// Every wait shortened so a whole sign-in or reconnection takes well under a second.
inline RemoteApiTimings fastTimings() {
  RemoteApiTimings timings;
  timings.transport.backoff = {20ms, 40ms, 80ms, 120ms, 160ms};
  // The limits remain in seconds while the pauses between attempts shrink to milliseconds: a limit
  // costs time only when something fails to finish.
  timings.transport.connectTimeout = 2s;
  timings.perAttemptTimeout = 3s;
  timings.bootstrapPerAttemptTimeout = 1s;
  timings.webSignInPollInterval = 50ms;
  timings.webSignInDeadline = 15s;
  timings.registrationBackoffStep = 10ms;
  timings.pingInterval = 200ms;
  timings.reconnectDelay = 150ms;
  return timings;
}

// Runs one client operation to its end; its outcome, or a failure when it never ended.
template <typename T>
ApiResult<T> await(const std::function<void(RemoteApiClient::Completion<T>)>& start,
                   std::chrono::milliseconds timeout = 15s) {
  std::optional<ApiResult<T>> outcome;
  start([&](ApiResult<T> result) { outcome.emplace(std::move(result)); });
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. The error below gives the caller something to hold instead of an empty optional.
  EXPECT_TRUE(quorvex::testing::waitUntil([&] { return outcome.has_value(); }, timeout)) << "the operation never ended";
  if (!outcome) return Error{"test", 0, "never ended"};
  return std::move(*outcome);
}

inline std::string describe(const ApiError& error) { return errorText(error).toStdString(); }

// One viewer installation: its home folder with the sealed file and preferences, and the
// client of the current run. `restart` is a new process on the same installation.
class ViewerInstallation {
 public:
  explicit ViewerInstallation(ServiceEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

  std::filesystem::path configDirectory() const { return ViewerLocations::forHome(home_.path()).configDirectory; }

  // Each call makes new objects over the same files, so a test can write before a run or look at
  // what a run left behind.
  std::shared_ptr<SecureKeyVault> openVault() const {
    auto sealed = std::make_shared<DesktopHardwareVault>(configDirectory() / "viewer-secrets.sealed",
                                                         std::make_shared<quorvex::testing::FakeHardwareIdentity>(),
                                                         home_.path().string());
    return std::make_shared<SecureKeyVault>(
        sealed, std::make_shared<SettingsPreferenceStore>(SettingsPreferenceStore::defaultFile(configDirectory())));
  }

  // A fresh client on this installation, initialised.
  RemoteApiClient& restart() {
    client_.reset();
    events.clear();
    RemoteApiEnvironment environment;
    environment.openUrl = [this](const QUrl& url) {
      openedUrls.push_back(url);
      return browserWorks;
    };
    environment.operatingSystemVersion = operatingSystemVersion;
    client_ = std::make_unique<RemoteApiClient>(endpoints_, openVault(), environment, fastTimings());
    QObject::connect(client_.get(), &RemoteApiClient::signalingEvent,
                     [this](const protocol::signaling::ViewerInbound& message) {
                       events.push_back(wireFormOf(message));
                     });
    bool initialised = false;
    client_->init([&](std::optional<Json> document) {
      bootstrap = std::move(document);
      initialised = true;
    });
    EXPECT_TRUE(quorvex::testing::waitUntil([&] { return initialised; }, 10s)) << "init never ended";
    EXPECT_TRUE(client_->ready());
    return *client_;
  }

  // Needs an earlier restart(); until then there is no client to refer to.
  RemoteApiClient& client() { return *client_; }

  // The earliest match in order of arrival; an event without a type counts as having an empty one.
  std::optional<Json> eventOfType(const std::string& type) const {
    for (const Json& event : events) {
      if (event.value("type", "") == type) return event;
    }
    return std::nullopt;
  }

  std::vector<QUrl> openedUrls;
  std::vector<Json> events;
  std::optional<Json> bootstrap;
  bool browserWorks = true;
  std::string operatingSystemVersion = "Debian GNU/Linux 12 (bookworm)";

 private:
  quorvex::testing::TempDir home_;
  ServiceEndpoints endpoints_;
  // Declared last and so destroyed first, while the home folder and the event list its callback
  // writes to still exist.
  std::unique_ptr<RemoteApiClient> client_;
};

}  // namespace quorvex::viewer::testing
