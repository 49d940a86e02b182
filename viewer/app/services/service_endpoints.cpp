/*
 * Builds the set of addresses the viewer uses from one relay base, from environment settings or
 * from an existing set moved to another relay. The first two ways pass through fromRelayEndpoints,
 * which points the bootstrap and web origins at the relay and fills in the default STUN list;
 * overrides are laid on top afterwards.
 */
#include "service_endpoints.hpp"

#include "common/protocol/relay_endpoints.hpp"

#ifndef QUORVEX_DEFAULT_STUN_URLS
#define QUORVEX_DEFAULT_STUN_URLS ""
#endif

namespace quorvex::viewer {
namespace {

QStringList splitUrls(const QString& commaSeparated) {
  QStringList urls;
  for (const QString& part : commaSeparated.split(',', Qt::SkipEmptyParts)) {
    // SkipEmptyParts drops parts of no length, and the check after trimming drops those made of
    // spaces: "a, ,b," gives "a" and "b".
    const QString url = part.trimmed();
    if (!url.isEmpty()) urls.push_back(url);
  }
  return urls;
}

ServiceEndpoints fromRelayEndpoints(const RelayEndpoints& relay) {
  ServiceEndpoints endpoints;
  endpoints.relayBaseUrl = QString::fromStdString(relay.serverHttpBase);
  endpoints.signalingUrl = QString::fromStdString(relay.serverWsUrl);
  endpoints.appsOrigin = endpoints.relayBaseUrl;
  endpoints.webOrigin = endpoints.relayBaseUrl;
  // QStringLiteral needs a string literal, so a build that defines this macro must include the
  // quotes.
  endpoints.stunUrls = splitUrls(QStringLiteral(QUORVEX_DEFAULT_STUN_URLS));
  return endpoints;
}

}  // namespace

ServiceEndpoints ServiceEndpoints::forRelay(const QString& relayBaseUrl) {
  std::string base = relayBaseUrl.toStdString();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return fromRelayEndpoints(RelayEndpoints{base, quorvex::signalingUrlFor(base)});
}

ServiceEndpoints ServiceEndpoints::fromEnvironment(const Environment& environment) {
  ServiceEndpoints endpoints = fromRelayEndpoints(defaultRelayEndpoints(environment));
  const auto stunUrls = environment("QUORVEX_STUN_URLS");
  // The variable replaces the default list whole rather than adding to it; a value of "," leaves
  // no STUN servers.
  if (stunUrls && !stunUrls->empty()) endpoints.stunUrls = splitUrls(QString::fromStdString(*stunUrls));
  if (auto webOrigin = environment("QUORVEX_WEB_ORIGIN"); webOrigin && !webOrigin->empty()) {
    QString origin = QString::fromStdString(*webOrigin).trimmed();
    while (origin.endsWith('/')) origin.chop(1);
    endpoints.webOrigin = origin;
  }
  return endpoints;
}

ServiceEndpoints ServiceEndpoints::fromProcessEnvironment() { return fromEnvironment(processEnvironment); }

ServiceEndpoints ServiceEndpoints::withRelay(const QString& relayBase) const {
  ServiceEndpoints endpoints = *this;
  endpoints.relayBaseUrl = relayBase;
  endpoints.signalingUrl = QString::fromStdString(quorvex::signalingUrlFor(relayBase.toStdString()));
  endpoints.appsOrigin = relayBase;
  // Both sides are this object's old values, so the test asks whether the web pages followed the
  // previous relay. A web origin that differs stays, as do the STUN servers.
  if (webOrigin == relayBaseUrl) endpoints.webOrigin = relayBase;
  return endpoints;
}

}  // namespace quorvex::viewer
