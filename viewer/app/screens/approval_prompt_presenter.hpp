#pragma once

#include <QObject>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "viewer/app/screens/app_context.hpp"
#include "viewer/app/screens/dialogs/connection_approval_dialog.hpp"

class QWidget;

namespace quorvex::viewer {


// Answers "2fa_prompt": another device of the account asks to connect, and this signed-in
// device can approve it with the code shown there. One dialog at a time; a newer prompt
// replaces an open one.
class ApprovalPromptPresenter : public QObject {
 public:
  static constexpr const char* kApprovedNotice = "✅ 접속을 승인했습니다. 요청한 기기에서 연결이 시작됩니다.";

  ApprovalPromptPresenter(AppContext& context, QWidget* dialogParent);

  ConnectionApprovalDialog* openDialog() const { return dialog_; }

 private:
  void present(const nlohmann::json& prompt);
  void approve(const QString& shortCode);

  AppContext& context_;
  QPointer<QWidget> dialogParent_;
  QPointer<ConnectionApprovalDialog> dialog_;
};

}  // namespace quorvex::viewer
