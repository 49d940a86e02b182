#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "viewer/app/channel/binary_messenger.hpp"
#include "viewer/app/channel/method_result.hpp"

namespace quorvex::viewer::channel {

// The answer a method handler owes for one call. Copies share one answer: the first of
// success, error or notImplemented counts, later ones are ignored.
class MethodReply {
 public:
  explicit MethodReply(BinaryMessenger::Reply reply);

  // A value the codec cannot carry is answered as the error "unencodable-result".
  void success(const QVariant& value = {}) const;
  void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const;
  void notImplemented() const;

 private:
  std::shared_ptr<BinaryMessenger::Reply> reply_;
};

// One named method channel seen from one side of a messenger. Calls go to the other side's
// handler of the same name; each end of a channel is a separate MethodChannel object.
//
// Answers: a value, an error, or not-implemented from the other side's handler; null when
// the other side has no handler (not set up yet, or already gone). Results arrive on the
// event loop and only while this object lives.
class MethodChannel : public QObject {
  Q_OBJECT

 public:
  using CallHandler = std::function<void(const MethodCall& call, const MethodReply& reply)>;
  using ResultCallback = std::function<void(const MethodResult& result)>;

  MethodChannel(QString name, BinaryMessenger& messenger, BinaryMessenger::Side side, QObject* parent = nullptr);
  // Removes this object's handler.
  ~MethodChannel() override;

  const QString& name() const { return name_; }

  // Without a callback the call is fire-and-forget. Arguments the codec cannot carry never
  // leave: the callback gets the error "unencodable-arguments".
  void invokeMethod(const QString& method, const QVariant& arguments = {}, ResultCallback onResult = {});

  // Installs (or, with an empty handler, removes) this side's handler of calls from the other side.
  void setMethodCallHandler(CallHandler handler);

 private:
  const QString name_;
  QPointer<BinaryMessenger> messenger_;
  const BinaryMessenger::Side side_;
};

}  // namespace quorvex::viewer::channel
