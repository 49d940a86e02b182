#include "app_root.hpp"

#include <QDesktopServices>
#include <QVBoxLayout>
#include <QWidget>

#include "common/protocol/platform/linux_hardware_identity.hpp"
#include "common/protocol/relay_endpoints.hpp"
#include "viewer/app/channel/binary_messenger.hpp"
#include "viewer/app/screens/admob_gate_service.hpp"
#include "viewer/app/screens/app_bootstrap.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/local_host/local_host_controller.hpp"
#include "viewer/app/screens/quorvex_app.hpp"
#include "viewer/app/screens/session/session_launcher.hpp"
#include "viewer/app/services/remote_api_client.hpp"
#include "viewer/app/services/secure_key_vault.hpp"
#include "viewer/app/services/settings_preference_store.hpp"

namespace quorvex::viewer {

QWidget* createAppRootWidget(channel::BinaryMessenger& messenger, QWidget* parent) {
  auto* root = new QWidget(parent);
  dressAsAppRoot(root);

  // The one service client and the one local host controller of the program.
  const ViewerLocations locations = ViewerLocations::fromProcessEnvironment();
  auto vault = SecureKeyVault::open(
      locations, std::make_shared<LinuxHardwareIdentity>(),
      std::make_shared<SettingsPreferenceStore>(SettingsPreferenceStore::defaultFile(locations.configDirectory)));
  ServiceEndpoints endpoints = ServiceEndpoints::fromProcessEnvironment();
  // The relay chosen in the window, unless the environment names one for this run.
  const auto named = [](const char* name) { return processEnvironment(name).value_or("") != ""; };
  // Either variable alone is enough to leave the kept relay unused.
  if (!named("QUORVEX_RELAY_URL") && !named("QUORVEX_SIGNALING_URL")) {
    if (const auto kept = RemoteApiClient::keptRelay(vault->preferences())) endpoints = endpoints.withRelay(*kept);
  }
  auto* client = new RemoteApiClient(endpoints, vault);
  auto* localHost = new LocalHostController();
  // "This computer as a host" registers on the relay this viewer signs in to.
  localHost->setRelayUrl(client->endpoints().relayBaseUrl);
  // Follows later changes of relay; naming localHost as the context ends the connection when
  // either object is destroyed.
  QObject::connect(client, &RemoteApiClient::changed, localHost,
                   [client, localHost] { localHost->setRelayUrl(client->endpoints().relayBaseUrl); });

  AppContext context{*client, *localHost, &messenger, [](const QUrl& url) { return QDesktopServices::openUrl(url); }, {}};
  auto* app = new QuorvexApp(context, root);
  // Both had to exist before the app that refers to them, so they are created without a parent and
  // handed over here, to be deleted with it.
  client->setParent(app);
  localHost->setParent(app);
  app->setSessionOpener(openRemoteSession);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(app);

  bootstrapServices(*client, AdMobGateService::instance());
  return root;
}

}  // namespace quorvex::viewer
