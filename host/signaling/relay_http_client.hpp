#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/protocol/result.hpp"

class QNetworkAccessManager;

namespace quorvex::host {

// POSTs JSON to the relay and hands back the answer object. The HTTP status is not
// examined: callers judge an answer by its keys. A body that is not a JSON object reads
// as an empty object; only an invalid URL or a transport failure is an error.
class RelayHttpClient : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(Result<nlohmann::json>)>;

  explicit RelayHttpClient(std::chrono::milliseconds timeout, QObject* parent = nullptr);

  // `done` runs on this object's thread, and not at all once this object is gone.
  void postJson(const std::string& url, const nlohmann::json& body, const std::optional<std::string>& bearerToken,
                Completion done);

 private:
  QNetworkAccessManager* network_;
  std::chrono::milliseconds timeout_;
};

}  // namespace quorvex::host
