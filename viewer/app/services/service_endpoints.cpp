#include "service_endpoints.hpp"

#include <cstdlib>

#ifndef QUORVEX_DEFAULT_RELAY_URL
#define QUORVEX_DEFAULT_RELAY_URL "http://127.0.0.1:8787"
#endif
#ifndef QUORVEX_DEFAULT_STUN_URLS
#define QUORVEX_DEFAULT_STUN_URLS ""
#endif

namespace quorvex::viewer {
namespace {

QString withoutTrailingSlashes(QString url) {
  while (url.endsWith('/')) url.chop(1);
  return url;
}

QStringList splitUrls(const QString& commaSeparated) {
  QStringList urls;
  for (const QString& part : commaSeparated.split(',', Qt::SkipEmptyParts)) {
    const QString url = part.trimmed();
    if (!url.isEmpty()) urls.push_back(url);
  }
  return urls;
}

std::optional<QString> setting(const ServiceEndpoints::Environment& environment, const char* name) {
  const auto value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  return QString::fromStdString(*value);
}

}  // namespace

QString signalingUrlFor(const QString& relayBaseUrl) {
  QString base = withoutTrailingSlashes(relayBaseUrl);
  if (base.startsWith("https://")) {
    base.replace(0, 5, "wss");
  } else if (base.startsWith("http://")) {
    base.replace(0, 4, "ws");
  }
  return base + "/ws/remote";
}

ServiceEndpoints ServiceEndpoints::forRelay(const QString& relayBaseUrl) {
  ServiceEndpoints endpoints;
  endpoints.relayBaseUrl = withoutTrailingSlashes(relayBaseUrl);
  endpoints.signalingUrl = signalingUrlFor(endpoints.relayBaseUrl);
  endpoints.appsOrigin = endpoints.relayBaseUrl;
  endpoints.stunUrls = splitUrls(QStringLiteral(QUORVEX_DEFAULT_STUN_URLS));
  return endpoints;
}

ServiceEndpoints ServiceEndpoints::fromEnvironment(const Environment& environment) {
  ServiceEndpoints endpoints =
      forRelay(setting(environment, "QUORVEX_RELAY_URL").value_or(QStringLiteral(QUORVEX_DEFAULT_RELAY_URL)));
  if (auto signalingUrl = setting(environment, "QUORVEX_SIGNALING_URL")) endpoints.signalingUrl = *signalingUrl;
  if (auto stunUrls = setting(environment, "QUORVEX_STUN_URLS")) endpoints.stunUrls = splitUrls(*stunUrls);
  return endpoints;
}

ServiceEndpoints ServiceEndpoints::fromProcessEnvironment() {
  return fromEnvironment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace quorvex::viewer
