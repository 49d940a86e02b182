/*
 * Carries one approval request from creation to a single answer, with the relay's signaling
 * message and a repeating status poll competing to bring it. start() opens a wait, deliver()
 * closes it and reports the approval, and stop() is the shared end of success, failure and cancel.
 * Replies can arrive after their wait is over, so start() and stop() both raise generation_ and
 * the client callbacks compare it with the number they captured.
 */
#include "viewer/app/screens/dashboard/desktop_2fa_approval_wait.hpp"

#include "common/protocol/messages/json_fields.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

Desktop2faApprovalWait::Desktop2faApprovalWait(RemoteApiClient& client, std::chrono::milliseconds pollInterval,
                                               QObject* parent)
    : QObject(parent), client_(&client) {
  pollTimer_.setInterval(pollInterval);
  connect(&pollTimer_, &QTimer::timeout, this, &Desktop2faApprovalWait::poll);
}

void Desktop2faApprovalWait::start(const std::string& hostDeviceId) {
  if (!client_ || waiting_) return;
  waiting_ = true;
  const std::uint64_t generation = ++generation_;
  QPointer<Desktop2faApprovalWait> self(this);
  client_->createDesktop2faRequest(hostDeviceId, [self, generation](ApiResult<nlohmann::json> answer) {
    // After cancel() and a second start(), waiting_ is true again, so only the number exposes the
    // old answer: it captured 1 while generation_ is now 3.
    if (!self || generation != self->generation_ || !self->waiting_) return;
    if (!answer) {
      self->stop();
      return emit self->failed(errorText(answer.error()));
    }
    const auto requestId = protocol::textField(answer.value(), "requestId");
    const auto shortCode = protocol::textField(answer.value(), "shortCode");
    if (!requestId || !shortCode) {
      self->stop();
      return emit self->failed(QString::fromUtf8(kIncompleteRequest));
    }
    self->requestId_ = *requestId;
    self->listener_ = connect(self->client_, &RemoteApiClient::signalingEvent, self,
                              [self](const protocol::signaling::ViewerInbound& message) {
                                const auto* approved = std::get_if<protocol::signaling::TwoFactorApproved>(&message);
                                if (approved && approved->requestId == self->requestId_) {
                                  self->deliver(SessionApproval::from(*approved));
                                }
                              });
    self->pollTimer_.start();
    emit self->requestCreated(QString::fromStdString(*shortCode));
  });
}

void Desktop2faApprovalWait::poll() {
  if (!client_ || !waiting_ || pollInFlight_) return;
  pollInFlight_ = true;
  const std::uint64_t generation = generation_;
  QPointer<Desktop2faApprovalWait> self(this);
  client_->pollDesktop2faStatus(requestId_, [self, generation](std::optional<nlohmann::json> approval) {
    if (!self) return;
    // Cleared before the generation check because the flag outlives a restart; a stale answer that
    // left it set would block the next wait's polls.
    self->pollInFlight_ = false;
    if (generation != self->generation_ || !approval) return;
    self->deliver(SessionApproval::fromJson(*approval));
  });
}

void Desktop2faApprovalWait::deliver(const SessionApproval& approval) {
  if (!waiting_) return;
  // Ends the wait before emitting, so the slower source finds waiting_ false and a slot may call
  // start() at once.
  stop();
  emit approved(approval);
}

void Desktop2faApprovalWait::cancel() { stop(); }

void Desktop2faApprovalWait::stop() {
  waiting_ = false;
  ++generation_;
  pollTimer_.stop();
  QObject::disconnect(listener_);
}

}  // namespace quorvex::viewer
