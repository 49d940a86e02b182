#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;

namespace quorvex::viewer {

// What the demo dialog closes with: the trimmed e-mail and the password.
struct DemoCredentials {
  QString email;
  QString password;
};

// "데모 계정 로그인": e-mail and password of a demo account.
class DemoLoginDialog : public QDialog {
 public:
  static constexpr const char* kExampleEmail = "demo@example.com";

  explicit DemoLoginDialog(QWidget* parent = nullptr);

  // Set when the dialog closed through "로그인".
  const std::optional<DemoCredentials>& credentials() const { return credentials_; }

 private:
  QLineEdit* email_;
  QLineEdit* password_;
  std::optional<DemoCredentials> credentials_;
};

}  // namespace quorvex::viewer
