#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>
#include <utility>

#include "common/webrtc/webrtc_types.hpp"

namespace quorvex::webrtc {

// Hands WebRTC events from GStreamer threads to the Qt event loop of the application, in
// order. For the Qt programs; the library itself knows nothing of Qt.
inline Post qtEventLoopPost() {
  return [](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  };
}

}  // namespace quorvex::webrtc
