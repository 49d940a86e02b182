#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/messages/signaling_messages.hpp"
#include "common/relay_client/relay_signaling_socket.hpp"
#include "viewer/app/services/preference_store.hpp"
#include "viewer/app/services/remote_api_exception.hpp"
#include "viewer/app/services/remote_api_transport.hpp"
#include "viewer/app/services/account_device.hpp"
#include "viewer/app/services/remote_host_device.hpp"
#include "viewer/app/services/secure_key_vault.hpp"
#include "viewer/app/services/service_endpoints.hpp"
#include "viewer/app/services/viewer_crypto_identity.hpp"

Q_DECLARE_METATYPE(nlohmann::json)

namespace quorvex::viewer {

// Keys of the stored session: the token in the key vault, the rest in the preferences.
namespace session_keys {
inline constexpr const char* kAccessToken = "pr_access_token";
inline constexpr const char* kAccountId = "pr_account_id";
inline constexpr const char* kDisplayName = "pr_display_name";
inline constexpr const char* kViewerDeviceId = "pr_viewer_device_id";
// The relay chosen in the window (a REST base); QUORVEX_RELAY_URL wins over it.
inline constexpr const char* kRelayUrl = "pr_relay_url";
}  // namespace session_keys

// Every timing of the viewer's service client in one place, so tests can shorten them.
struct RemoteApiTimings {
  TransportTimings transport;
  std::chrono::milliseconds perAttemptTimeout{15'000};
  std::chrono::milliseconds bootstrapPerAttemptTimeout{4'000};
  std::chrono::milliseconds webSignInPollInterval{1'400};
  std::chrono::milliseconds webSignInDeadline{5 * 60'000};
  // Registration waits this times the attempt's number before every attempt after the first.
  std::chrono::milliseconds registrationBackoffStep{350};
  std::chrono::milliseconds pingInterval = protocol::signaling::kPingInterval;
  std::chrono::milliseconds reconnectDelay{3'000};
};

// What the client needs from its surroundings; defaults are the real ones.
struct RemoteApiEnvironment {
  // Opens a sign-in page in the user's browser; false when that failed.
  std::function<bool(const QUrl&)> openUrl;
  // Sent at registration, cut to 64 characters.
  std::string operatingSystemVersion;
};

// The viewer's one object for the account and relay service: the signed-in session, the
// account's hosts, the viewer's device identity and the signaling socket. Created once at
// start-up and handed to every screen; lives on the event-loop thread. Every operation
// completes later through its callback, never re-entrantly and never after this object
// is gone. `changed` fires whenever the session, the host list or the pending approval
// prompt changed.
class RemoteApiClient : public QObject {
  Q_OBJECT

 public:
  template <typename T>
  using Completion = std::function<void(ApiResult<T>)>;

  RemoteApiClient(ServiceEndpoints endpoints, std::shared_ptr<SecureKeyVault> vault,
                  RemoteApiEnvironment environment = {}, RemoteApiTimings timings = {}, QObject* parent = nullptr);
  ~RemoteApiClient() override;

  // --- state ---
  bool ready() const { return ready_; }
  // Signed in: a token and a registered viewer device, both.
  bool isAuthenticated() const { return accessToken_.has_value() && viewerDeviceId_.has_value(); }
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  const std::optional<std::string>& accountId() const { return accountId_; }
  const std::optional<std::string>& displayName() const { return displayName_; }
  const std::optional<std::string>& viewerDeviceId() const { return viewerDeviceId_; }
  const std::vector<RemoteHostDevice>& hosts() const { return hosts_; }
  // Every device of the account, viewers too, with its role.
  const std::vector<AccountDevice>& accountDevices() const { return accountDevices_; }
  const std::optional<nlohmann::json>& pending2faPrompt() const { return pending2faPrompt_; }
  std::shared_ptr<ViewerCryptoIdentity> cryptoIdentity() const { return cryptoIdentity_; }
  const ServiceEndpoints& endpoints() const { return endpoints_; }
  // The relay kept by keepRelay, if any; the static form reads it before a client exists.
  std::optional<QString> keptRelay() const { return keptRelay(vault_->preferences()); }
  static std::optional<QString> keptRelay(const PreferenceStore& preferences);
  // Makes `relayBase` (a checked REST base) this viewer's relay from now on and keeps it.
  // Only while signed out: a session belongs to the relay that issued it.
  void keepRelay(const QString& relayBase);
  bool signalingConnected() const { return signaling_->hasConnection(); }
  bool signalingPinging() const { return signaling_->pinging(); }
  // The socket's state: connection, ping schedule, pending reconnect.
  const relay_client::RelaySignalingSocket& signalingSocket() const { return *signaling_; }

  // --- start-up and session ---
  // Identity, stored session, bootstrap document, host list, signaling socket; completes
  // with the bootstrap document when it could be fetched. Always ends ready.
  void init(std::function<void(std::optional<nlohmann::json>)> done);
  // Ends the session here: socket closed, session fields and stored keys removed. The
  // device identity stays.
  void logout();

  // --- sign-in and registration ---
  void signInWithGoogle(const QString& deviceName, Completion<Done> done);
  void signInWithKakao(const QString& deviceName, Completion<Done> done);
  void signInWithApple(const QString& deviceName, Completion<Done> done);
  // Browser sign-in: the relay's page gets only the challenge; the verifier stays here and
  // goes out only in the polls.
  void loginViaWebBridge(const QString& provider, const QString& deviceName, Completion<Done> done);
  void pollAndCompleteWebBridge(std::string verifier, const QString& deviceName, Completion<Done> done);
  // Ends a running browser sign-in at its next check.
  void cancelPendingWebBridge() { webBridgeCancelled_ = true; }
  // The password goes out in this one request and is not kept.
  void signInWithReviewerDemo(const QString& email, const QString& password, const QString& deviceName,
                              Completion<Done> done);

  // --- account ---
  void refreshDevices(Completion<Done> done = {});
  void deleteDevice(const std::string& deviceId, Completion<Done> done);
  void deleteAccountPermanently(Completion<Done> done);
  void createHostPairingCode(Completion<std::string> done);
  // The relay's answer: "requestId", "shortCode", …
  void createDesktop2faRequest(const std::string& hostDeviceId, Completion<nlohmann::json> done);
  // Approves another device's connection request with the short code shown there; this
  // device is the second factor.
  void approveConnectionRequest(const QString& shortCode, Completion<Done> done);
  // The approval object when approved with a grant token; nothing otherwise, failures included.
  void pollDesktop2faStatus(const std::string& requestId, std::function<void(std::optional<nlohmann::json>)> done);

  // --- signaling ---
  // (Re)opens the socket while signed in.
  void connectSignalingSocket();
  // One text frame when a connection exists; dropped silently otherwise.
  void sendSignaling(const nlohmann::json& message);

 signals:
  void changed();
  // Every signaling message the client does not consume itself, and the presence updates it
  // does (a session ends when its host goes offline), as the catalogue read it. Listeners
  // that attach later do not see earlier messages.
  void signalingEvent(const protocol::signaling::ViewerInbound& message);
  // Another device joined the account (its role "viewer" or "host"); the list is refreshed.
  void deviceAdded(const QString& deviceName, const QString& role);
  // A browser sign-in's page, and whether a browser was asked to open it.
  void webSignInAddress(const QUrl& launchUrl, bool browserOpened);

 private:
  void get(std::string_view path, Completion<nlohmann::json> done);
  void post(std::string_view path, nlohmann::json body, bool authenticated, int maxAttempts,
            Completion<nlohmann::json> done);
  void del(std::string_view path, Completion<nlohmann::json> done);
  void sendJsonWithFreshRetry(const QString& url, int maxAttempts, const QString& method, bool authenticated,
                              std::optional<nlohmann::json> body, std::chrono::milliseconds perAttemptTimeout,
                              Completion<nlohmann::json> done);

  void loadStoredSession();
  void finishInit(std::optional<nlohmann::json> bootstrap, std::function<void(std::optional<nlohmann::json>)> done);
  void completeLogin(const std::optional<protocol::rest::SignInAnswer>& answer, const QString& deviceName,
                     Completion<Done> done);
  void registerViewerDevice(QString deviceName, int attempt, Completion<nlohmann::json> done);
  void storeSessionAndFinish(Completion<Done> done);
  void scheduleSignalingReconnect();
  void handleSignalingText(const QString& text);
  void answerHelloChallenge(const std::string& nonce);
  void refreshAfterPresence();
  void notifyListeners() { emit changed(); }

  ServiceEndpoints endpoints_;
  std::shared_ptr<SecureKeyVault> vault_;
  RemoteApiEnvironment environment_;
  RemoteApiTimings timings_;
  RemoteApiTransport* transport_;
  relay_client::RelaySignalingSocket* signaling_;

  bool ready_ = false;
  std::optional<std::string> accessToken_;
  std::optional<std::string> accountId_;
  std::optional<std::string> displayName_;
  std::optional<std::string> viewerDeviceId_;
  std::vector<RemoteHostDevice> hosts_;
  std::vector<AccountDevice> accountDevices_;
  std::optional<nlohmann::json> pending2faPrompt_;
  std::shared_ptr<ViewerCryptoIdentity> cryptoIdentity_;
  bool webBridgeCancelled_ = false;
  // Bumped whenever the session ends, so that answers to calls made before are not applied
  // to a session they do not belong to.
  std::uint64_t sessionGeneration_ = 0;
  // Bumped with every new or closed signaling connection.
  std::uint64_t signalingGeneration_ = 0;
};

}  // namespace quorvex::viewer
