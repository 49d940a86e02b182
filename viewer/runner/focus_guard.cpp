/*
 * Switches between an engaged and a released state as sync is told whether the guard should hold,
 * and undoes in disengage whatever engaging took. The grab and the engaged state are tracked
 * apart, so a refused grab leaves the guard engaged while a timer retries it. A second timer marks
 * the moments after the guard's own source switches, when change notifications are ignored.
 */
#include "focus_guard.hpp"

#include <QPointer>

namespace quorvex::viewer {

FocusGuard::FocusGuard(std::unique_ptr<KeyboardGrab> grab, std::unique_ptr<keyboard::InputSourceService> inputSource,
                       QObject* parent)
    : QObject(parent), grab_(std::move(grab)), inputSource_(std::move(inputSource)) {
  suppressionTimer_.setSingleShot(true);
  suppressionTimer_.setInterval(kOwnSwitchEcho);
  grabRetryTimer_.setInterval(kGrabRetryInterval);
  connect(&grabRetryTimer_, &QTimer::timeout, this, [this] {
    if (engaged_ && !grabHeld_) takeKeyboardGrab();
  });
  if (inputSource_) {
    inputSource_->setOnSourceChanged([guard = QPointer<FocusGuard>(this)] {
      if (guard) guard->handleLocalInputSourceChanged();
    });
  }
}

FocusGuard::~FocusGuard() {
  disengage(false);
  if (inputSource_) inputSource_->setOnSourceChanged({});
}

void FocusGuard::sync(bool shouldEngage) {
  if (!shouldEngage) {
    disengage(true);
    return;
  }
  // Tried before the engaged check, so every sync that wants the guard also retries a missing
  // grab.
  if (!grabHeld_) takeKeyboardGrab();
  if (engaged_) return;
  engaged_ = true;
  if (inputSource_) {
    const std::string current = inputSource_->currentSourceId();
    // An empty id is not saved; release then leaves the source alone.
    if (!current.empty()) savedLocalInputSource_ = current;
  }
  forceLocalAsciiInputSource();
}

void FocusGuard::disengage(bool notifyBlur) {
  grabRetryTimer_.stop();
  if (grabHeld_) {
    grab_->release();
    grabHeld_ = false;
  }
  if (!engaged_) return;
  engaged_ = false;
  if (savedLocalInputSource_ && inputSource_) {
    // engaged_ is already false, so this matters when the guard engages again within 60 ms and the
    // echo of this restore arrives late.
    suppressOwnSwitchNotifications();
    inputSource_->selectSourceId(*savedLocalInputSource_);
  }
  savedLocalInputSource_.reset();
  if (notifyBlur) emit windowBlur();
}

void FocusGuard::takeKeyboardGrab() {
  if (!grab_) return;
  grabHeld_ = grab_->grab();
  if (grabHeld_) {
    grabRetryTimer_.stop();
  } else if (!grabRetryTimer_.isActive()) {
    grabRetryTimer_.start();
  }
}

void FocusGuard::forceLocalAsciiInputSource() {
  if (!inputSource_) return;
  if (!keyboard::isKoreanSourceId(inputSource_->currentSourceId())) return;  // already ASCII-capable
  suppressOwnSwitchNotifications();
  // Without an English source installed nothing changes; the keys are still captured.
  inputSource_->selectSource(false);
}

void FocusGuard::handleLocalInputSourceChanged() {
  if (!engaged_ || isSuppressingInputSourceNotifications()) return;
  if (!keyboard::isKoreanSourceId(inputSource_->currentSourceId())) return;
  // Starts the suppression window itself, so the switch back is not taken for another change.
  forceLocalAsciiInputSource();
  emit localImeIntercepted();
}

void FocusGuard::suppressOwnSwitchNotifications() { suppressionTimer_.start(); }

}  // namespace quorvex::viewer
