#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

namespace quorvex::viewer {

// Where the viewer reaches the relay: REST base, signaling socket, the bootstrap service
// and the STUN servers for its peer connections.
struct ServiceEndpoints {
  QString relayBaseUrl;  // origin without a trailing slash
  QString signalingUrl;
  QString appsOrigin;
  QStringList stunUrls;
  // The service's web pages (privacy, support); the relay's own origin unless
  // QUORVEX_WEB_ORIGIN names another.
  QString webOrigin;

  using Environment = std::function<std::optional<std::string>(const char*)>;

  // One relay serving all of it: the socket at "/ws/remote" and the bootstrap document
  // on the same origin.
  static ServiceEndpoints forRelay(const QString& relayBaseUrl);

  // The build-time defaults, overridden by QUORVEX_RELAY_URL, QUORVEX_SIGNALING_URL,
  // QUORVEX_STUN_URLS and QUORVEX_WEB_ORIGIN when they are set and not empty.
  static ServiceEndpoints fromEnvironment(const Environment& environment);
  static ServiceEndpoints fromProcessEnvironment();

  // The same with another relay (a REST base without trailing slash): its socket, bootstrap
  // and web pages, unless the web pages were named apart.
  ServiceEndpoints withRelay(const QString& relayBase) const;
};

}  // namespace quorvex::viewer
