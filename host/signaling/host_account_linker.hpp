#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

#include "common/protocol/result.hpp"
#include "host/identity/host_identity_store.hpp"
#include "host/signaling/relay_http_client.hpp"
#include "host/signaling/signaling_timings.hpp"

namespace quorvex::host {

// Links the host to an account and registers it as a device, over the relay's REST calls:
// by a pairing code a signed-in viewer issued, or by a sign-in in the desktop's browser.
class HostAccountLinker : public QObject {
  Q_OBJECT

 public:
  // Nothing on success, else the error to show.
  using Completion = std::function<void(std::optional<Error>)>;

  HostAccountLinker(HostIdentityStore& store, SignalingTimings timings, QObject* parent = nullptr);

  void claimPairingCode(const std::string& code, const std::string& deviceName, Completion done);
  void signInViaWebBridge(const std::string& provider, const std::string& deviceName, Completion done);
  void registerHostDevice(Completion done);

  // Called on a successful link; the agent forwards it to the application.
  std::function<void()> onAccountChanged;
  // Status lines to show while a sign-in waits.
  std::function<void(const std::string&)> onStatus;
  // Opens the sign-in page; the desktop's browser unless a test replaces it.
  std::function<void(const QUrl&)> openBrowser;

 private:
  void storeAccount(const nlohmann::json& answer, const std::string& fallbackDisplayName, const std::string& deviceName);
  void pollWebSignIn(std::string provider, std::string deviceName, std::string verifier, int pollsLeft, Completion done);
  void finishLink(Completion done);
  std::string endpoint(const char* path) const;

  HostIdentityStore& store_;
  SignalingTimings timings_;
  RelayHttpClient http_;
};

// "kakao talk" → "Kakao Talk"
std::string capitalizedWords(const std::string& text);

}  // namespace quorvex::host
