#include "viewer/app/screens/approval_prompt_presenter.hpp"

#include "common/protocol/messages/json_fields.hpp"
#include "viewer/app/screens/onboarding/auth_onboarding_view_model.hpp"
#include "viewer/app/screens/dialogs/connection_approval_dialog.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {

ApprovalPromptPresenter::ApprovalPromptPresenter(AppContext& context, QWidget* dialogParent)
    : QObject(dialogParent), context_(context), dialogParent_(dialogParent) {
  connect(&context_.client, &RemoteApiClient::signalingEvent, this,
          [this](const protocol::signaling::ViewerInbound& message) {
            if (const auto* prompt = std::get_if<protocol::signaling::TwoFactorPrompt>(&message)) {
              present(prompt->message);
            }
          });
  // Signing out closes what was asked of the account.
  connect(&context_.client, &RemoteApiClient::changed, this, [this] {
    if (!context_.client.isAuthenticated() && dialog_) dialog_->reject();
  });
}

void ApprovalPromptPresenter::present(const nlohmann::json& prompt) {
  if (!dialogParent_ || !context_.client.isAuthenticated()) return;
  if (dialog_) dialog_->reject();
  // A prompt without device names still opens the dialog, with a general word for the requester
  // and an empty host.
  const QString requester = QString::fromStdString(protocol::textField(prompt, "viewerDeviceName").value_or("다른 기기"));
  const QString host = QString::fromStdString(protocol::textField(prompt, "hostDeviceName").value_or(""));
  auto* dialog = new ConnectionApprovalDialog(requester, host, dialogParent_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  connect(dialog, &ConnectionApprovalDialog::approveRequested, this, &ApprovalPromptPresenter::approve);
  dialog->open();
}

void ApprovalPromptPresenter::approve(const QString& shortCode) {
  if (!dialog_) return;
  dialog_->setSending(true);
  dialog_->showFailure(QString());
  // The reply can arrive after this presenter is destroyed; the guarded pointer is then null and
  // the reply is dropped.
  QPointer<ApprovalPromptPresenter> self(this);
  context_.client.approveConnectionRequest(shortCode, [self](ApiResult<Done> approved) {
    if (!self || !self->dialog_) return;
    if (!approved) {
      self->dialog_->setSending(false);
      return self->dialog_->showFailure(userFacingText(errorText(approved.error())));
    }
    self->dialog_->accept();
    if (self->context_.showNotice) {
      self->context_.showNotice(QString::fromUtf8(kApprovedNotice), std::chrono::milliseconds(4'000));
    }
  });
}

}  // namespace quorvex::viewer
