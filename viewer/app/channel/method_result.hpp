#pragma once

#include <QString>
#include <QVariant>

namespace quorvex::viewer::channel {

// A method call as it crosses a channel: the method's name and its arguments (any value the
// standard codec carries, null when there are none).
struct MethodCall {
  QString method;
  QVariant arguments;
};

// What a call came back with: a value, an error the handler reported, or the answer that
// the other side does not know the method.
class MethodResult {
 public:
  enum class Kind { Success, Error, NotImplemented };

  static MethodResult success(QVariant value = {}) { return MethodResult(Kind::Success, std::move(value)); }
  static MethodResult error(QString code, QString message = {}, QVariant details = {}) {
    MethodResult result(Kind::Error, {});
    result.errorCode_ = std::move(code);
    result.errorMessage_ = std::move(message);
    result.errorDetails_ = std::move(details);
    return result;
  }
  static MethodResult notImplemented() { return MethodResult(Kind::NotImplemented, {}); }

  Kind kind() const { return kind_; }
  bool isSuccess() const { return kind_ == Kind::Success; }
  // The value of a success; null otherwise.
  const QVariant& value() const { return value_; }
  const QString& errorCode() const { return errorCode_; }
  const QString& errorMessage() const { return errorMessage_; }
  const QVariant& errorDetails() const { return errorDetails_; }

 private:
  MethodResult(Kind kind, QVariant value) : kind_(kind), value_(std::move(value)) {}

  Kind kind_;
  QVariant value_;
  QString errorCode_;
  QString errorMessage_;
  QVariant errorDetails_;
};

}  // namespace quorvex::viewer::channel
