#pragma once

#include "viewer/app/screens/dialogs/brand_dialog.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvex::viewer {

// Another device of the account asks to connect: its name, the computer it wants, a field
// for the six-digit code shown on that device, and "거절" / "접속 승인". The code typed here
// is what makes this device the second factor.
class ConnectionApprovalDialog : public BrandDialog {
  Q_OBJECT

 public:
  ConnectionApprovalDialog(const QString& requestingDeviceName, const QString& hostName, QWidget* parent);

  QString enteredCode() const;
  // While the approval is sent: the buttons wait.
  void setSending(bool sending);
  void showFailure(const QString& text);

 signals:
  void approveRequested(const QString& shortCode);

 private:
  QLineEdit* code_;
  QLabel* failure_;
  QPushButton* approve_;
  QPushButton* refuse_;
};

}  // namespace quorvex::viewer
