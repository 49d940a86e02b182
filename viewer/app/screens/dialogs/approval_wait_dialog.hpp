#pragma once

#include <QUrl>

#include "viewer/app/screens/dialogs/brand_dialog.hpp"

namespace quorvex::viewer {

// "📱 스마트폰에서 접속 승인": the radar, the short code to confirm on another signed-in device,
// the relay's approval page with the code filled in and its QR code for a phone's camera,
// and "취소". Not dismissed by clicking outside.
class ApprovalWaitDialog : public BrandDialog {
 public:
  ApprovalWaitDialog(const QString& shortCode, const QUrl& approvalPage, QWidget* parent);

  const QString& shortCode() const { return shortCode_; }
  const QUrl& approvalPage() const { return approvalPage_; }

 private:
  QString shortCode_;
  QUrl approvalPage_;
};

}  // namespace quorvex::viewer
