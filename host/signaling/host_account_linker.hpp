#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

#include "common/protocol/messages/rest_messages.hpp"
#include "common/protocol/result.hpp"
#include "common/relay_client/relay_rest_transport.hpp"
#include "common/relay_client/web_sign_in_poll.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/signaling/signaling_timings.hpp"

namespace quorvex::host {

// Links the host to an account and registers it as a device, over the relay's REST calls:
// by a pairing code a signed-in viewer issued, or by a sign-in in the desktop's browser.
// Each call makes one attempt; the answer is judged by its keys, not its HTTP status.
class HostAccountLinker : public QObject {
  Q_OBJECT

 public:
  // Nothing on success, else the error to show.
  using Completion = std::function<void(std::optional<Error>)>;

  HostAccountLinker(HostIdentityStore& store, SignalingTimings timings, QObject* parent = nullptr);

  void claimPairingCode(const std::string& code, const std::string& deviceName, Completion done);
  void signInViaWebBridge(const std::string& provider, const std::string& deviceName, Completion done);
  void registerHostDevice(Completion done);

  // Opens the sign-in page; the desktop's browser unless a test replaces it.
  using BrowserOpener = std::function<void(const QUrl&)>;
  void setBrowserOpener(BrowserOpener opener) { openBrowser_ = std::move(opener); }

 signals:
  // On a successful link; the agent forwards it to the application.
  void accountChanged();
  // Status lines to show while a sign-in waits.
  void statusUpdated(const std::string& statusText);

 private:
  // The answer object, or an empty one for any answer that is not a JSON object; an error
  // only for an invalid URL or a transport failure.
  void postJson(std::string_view path, const nlohmann::json& body, const std::optional<std::string>& bearerToken,
                std::function<void(Result<nlohmann::json>)> done);
  void storeAccount(const protocol::rest::SignInAnswer& answer, const std::string& fallbackDisplayName,
                    const std::string& deviceName);
  void pollWebSignIn(relay_client::WebSignInChallenge pair, const std::string& provider, const std::string& deviceName,
                     Completion done);
  void finishLink(Completion done);
  std::string endpoint(std::string_view path) const;

  HostIdentityStore& store_;
  SignalingTimings timings_;
  relay_client::RelayRestTransport* transport_;
  BrowserOpener openBrowser_;
};

// "kakao talk" → "Kakao Talk"
std::string capitalizedWords(const std::string& text);

}  // namespace quorvex::host
