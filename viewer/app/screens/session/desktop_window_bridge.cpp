#include "desktop_window_bridge.hpp"

#include "viewer/app/channel/desktop_window_channel.hpp"

namespace quorvex::viewer {
namespace {

namespace method = desktop_window::to_application;
namespace call = desktop_window::to_window;
namespace key = desktop_window::key;

bool isTrue(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// The elements of a list that are non-empty texts.
QStringList nonEmptyTexts(const QVariant& value) {
  QStringList texts;
  if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return texts;
  for (const auto& element : value.toList()) {
    if (element.typeId() == QMetaType::QString && !element.toString().isEmpty()) texts.append(element.toString());
  }
  return texts;
}

}  // namespace

DesktopWindowBridge::DesktopWindowBridge(channel::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent),
      channel_(QString::fromLatin1(desktop_window::kChannelName), messenger, channel::BinaryMessenger::Side::Application) {
  qRegisterMetaType<NativeDesktopKeyEvent>();
}

DesktopWindowBridge::~DesktopWindowBridge() {
  if (attached_) detach();
}

void DesktopWindowBridge::attach() {
  attached_ = true;
  channel_.setMethodCallHandler([this](const channel::MethodCall& call, const channel::MethodReply& reply) {
    handleWindowCall(call);
    reply.success();
  });
}

void DesktopWindowBridge::detach() {
  attached_ = false;
  channel_.setMethodCallHandler({});
  setRemoteCanvasActive(false);
}

void DesktopWindowBridge::handleWindowCall(const channel::MethodCall& call) {
  const QString& name = call.method;
  if (name == QLatin1String(method::kOnNativeKeyEvent)) {
    if (call.arguments.typeId() == QMetaType::QVariantMap) {
      emit nativeKeyEvent(NativeDesktopKeyEvent::fromArguments(call.arguments));
    }
  } else if (name == QLatin1String(method::kOnLocalImeIntercepted)) {
    emit localImeIntercepted();
  } else if (name == QLatin1String(method::kOnTriggerSpotlight)) {
    emit triggerSpotlight();
  } else if (name == QLatin1String(method::kOnWindowBlur)) {
    emit windowBlur();
  } else if (name == QLatin1String(method::kOnFilesDropped)) {
    const QStringList paths = nonEmptyTexts(call.arguments);
    if (!paths.isEmpty()) emit filesDropped(paths);
  } else if (name == QLatin1String(method::kOnDragHover)) {
    emit dragHover(isTrue(call.arguments));
  } else if (name == QLatin1String(method::kOnFullScreenChanged)) {
    emit fullScreenChanged(isTrue(call.arguments));
  }
}

void DesktopWindowBridge::setRemoteCanvasActive(bool active, bool cmdSpaceTogglesKorean) {
  channel_.invokeMethod(QString::fromLatin1(call::kSetRemoteCanvasActive),
                        QVariantMap{{key::kActive, active}, {key::kCmdSpaceTogglesKorean, cmdSpaceTogglesKorean}});
}

void DesktopWindowBridge::isFullScreen(std::function<void(bool)> done) {
  channel_.invokeMethod(QString::fromLatin1(call::kIsFullScreen), {},
                        [done = std::move(done)](const channel::MethodResult& result) {
                          if (done) done(result.isSuccess() && isTrue(result.value()));
                        });
}

void DesktopWindowBridge::toggleFullScreen(std::function<void(bool)> done) {
  channel_.invokeMethod(QString::fromLatin1(call::kToggleFullScreen), {},
                        [done = std::move(done)](const channel::MethodResult& result) {
                          if (done) done(result.isSuccess() && isTrue(result.value()));
                        });
}

void DesktopWindowBridge::pickFiles(std::function<void(QStringList)> done) {
  channel_.invokeMethod(QString::fromLatin1(call::kPickFiles), {},
                        [done = std::move(done)](const channel::MethodResult& result) {
                          if (done) done(result.isSuccess() ? nonEmptyTexts(result.value()) : QStringList());
                        });
}

}  // namespace quorvex::viewer
