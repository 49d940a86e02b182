#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "viewer/app/screens/session/session_approval.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

// The wait for a connection to be approved on another device: the request is created for
// the host, its short code is handed out, and then the relay's "2fa_approved" for that
// request and a status poll race; the first to deliver wins, once. Cancelling or
// destroying the wait stops both.
class Desktop2faApprovalWait : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPollInterval{1'500};
  static constexpr const char* kIncompleteRequest = "접속 승인 요청을 만들지 못했습니다. 잠시 후 다시 시도해 주세요.";

  explicit Desktop2faApprovalWait(RemoteApiClient& client, std::chrono::milliseconds pollInterval = kPollInterval,
                                  QObject* parent = nullptr);

  void start(const std::string& hostDeviceId);
  void cancel();
  bool waiting() const { return waiting_; }

 signals:
  // The code to confirm on the other device.
  void requestCreated(const QString& shortCode);
  // The approval, from the relay's "2fa_approved" or the status poll's answer.
  void approved(const SessionApproval& approval);
  // The request could not be made; the text is for the user.
  void failed(const QString& message);

 private:
  void poll();
  void deliver(const SessionApproval& approval);
  void stop();

  QPointer<RemoteApiClient> client_;
  QTimer pollTimer_;
  QMetaObject::Connection listener_;
  std::string requestId_;
  bool waiting_ = false;
  bool pollInFlight_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace quorvex::viewer
