#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/keyboard/input_source_service.hpp"
#include "viewer/runner/keyboard_grab.hpp"

namespace quorvex::viewer {

// Keeps the local desktop's shortcuts and input method away from the remote computer while
// the remote canvas has the keyboard. Engaged, it holds the keyboard grab and a plain
// ASCII-capable (non-Korean) input source, remembering the source it replaced; released, it
// gives both back. Main thread only.
class FocusGuard : public QObject {
  Q_OBJECT

 public:
  // Input-source notifications this soon after the guard's own switch are its own echo.
  static constexpr std::chrono::milliseconds kOwnSwitchEcho{60};
  // A grab another program held off is tried again this often while engaged.
  static constexpr std::chrono::milliseconds kGrabRetryInterval{250};

  // Either may be missing (a platform without them): the guard then only tracks its state.
  FocusGuard(std::unique_ptr<KeyboardGrab> grab, std::unique_ptr<keyboard::InputSourceService> inputSource,
             QObject* parent = nullptr);
  // Releases silently.
  ~FocusGuard() override;

  // Engages when `shouldEngage` (canvas active, application active, window active), else
  // releases and tells through windowBlur if it was engaged.
  void sync(bool shouldEngage);
  // Releases; windowBlur only with notifyBlur and only if it was engaged.
  void disengage(bool notifyBlur);

  bool isEngaged() const { return engaged_; }
  bool holdsKeyboardGrab() const { return grabHeld_; }
  const std::optional<std::string>& savedLocalInputSource() const { return savedLocalInputSource_; }
  bool isSuppressingInputSourceNotifications() const { return suppressionTimer_.isActive(); }

 signals:
  // The guard let go because focus left or the canvas went inactive.
  void windowBlur();
  // The local input source turned Korean while engaged; it has been switched back.
  void localImeIntercepted();

 private:
  void takeKeyboardGrab();
  void forceLocalAsciiInputSource();
  void handleLocalInputSourceChanged();
  void suppressOwnSwitchNotifications();

  std::unique_ptr<KeyboardGrab> grab_;
  std::unique_ptr<keyboard::InputSourceService> inputSource_;
  bool engaged_ = false;
  bool grabHeld_ = false;
  std::optional<std::string> savedLocalInputSource_;
  QTimer suppressionTimer_;
  QTimer grabRetryTimer_;
};

}  // namespace quorvex::viewer
