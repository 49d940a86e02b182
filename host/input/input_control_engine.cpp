/*
 * Turns remote input messages into keyboard, text, mouse and scroll events on the poster, and
 * switches the host between Korean and another input source. A control message is first narrowed
 * to an input message, then dispatched to one handler, which converts coordinates, key codes and
 * modifier flags before posting. The sets of held keys and the cached input source are shared
 * under lock_, which is released before the poster is called. Input source switches are queued
 * through callbackContext_ instead of running inside the handler.
 */
#include "input_control_engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QString>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QTimer>

#include "common/protocol/messages/catalogue_dispatch.hpp"
#include "host/input/key_map.hpp"

namespace quorvex::host {
namespace {

namespace control = protocol::control;

// Rounds half away from zero; a delta beyond the 32-bit range is clamped to it.
std::int32_t scrollDelta(double delta) {
  const double rounded = std::round(delta);
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  // Clamping comes before the cast because converting an out-of-range double to an integer is
  // undefined: 3e9 becomes 2147483647.
  return static_cast<std::int32_t>(std::clamp(rounded, low, high));
}

MouseButton buttonOf(control::MouseButton button) {
  switch (button) {
    case control::MouseButton::right: return MouseButton::right;
    case control::MouseButton::middle: return MouseButton::middle;
    case control::MouseButton::left: break;
  }
  return MouseButton::left;
}

// The first `limit` user-perceived characters, as UTF-16 code units.
std::u16string leadingCharacters(const QString& text, std::size_t limit) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  std::size_t count = 0;
  qsizetype end = 0;
  while (count < limit) {
    // Gives -1 once the text is used up, so a text shorter than the limit is kept whole. Counting
    // graphemes rather than code units keeps a letter together with its combining marks.
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) break;
    end = next;
    ++count;
  }
  const QString kept = text.left(end);
  // Copied because utf16() points into `kept`, which ends with this function.
  return std::u16string(reinterpret_cast<const char16_t*>(kept.utf16()), static_cast<std::size_t>(kept.size()));
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

InputControlEngine::InputControlEngine(std::unique_ptr<InputEventPoster> poster,
                                       std::unique_ptr<keyboard::InputSourceService> inputSource,
                                       std::shared_ptr<const AccessibilityPermission> accessibility)
    : poster_(std::move(poster)), inputSource_(std::move(inputSource)), accessibility_(std::move(accessibility)) {
  // Changes made outside this engine arrive here; the cache is refreshed first so that the
  // reported value and the cached one agree.
  inputSource_->setOnSourceChanged([this] { reportInputSource(refreshCachedInputSourceOnMain()); });
  if (onMainThread()) {
    refreshCachedInputSourceOnMain();
  } else {
    // Queued because the source is not read from this thread; until it runs, the cache holds its
    // initial value. Qt drops the call if callbackContext_ is destroyed first.
    QTimer::singleShot(0, &callbackContext_, [this] { refreshCachedInputSourceOnMain(); });
  }
}

// The registered callback captures `this`, so it is removed before the members it uses are
// destroyed.
InputControlEngine::~InputControlEngine() { inputSource_->setOnSourceChanged({}); }

void InputControlEngine::setOnInputSourceChanged(std::function<void(bool)> callback) {
  onInputSourceChanged_ = std::move(callback);
}

void InputControlEngine::setOnKoreanSourceMissing(std::function<void()> callback) {
  onKoreanSourceMissing_ = std::move(callback);
}

std::optional<InputMessage> inputMessageOf(const control::HostInbound& message) {
  // Decided at compile time: a message type that InputMessage can be built from is copied into it,
  // and the others give nothing. A type newly added to InputMessage passes here by itself but also
  // needs a handler in handleInputMessage.
  return std::visit(
      [](const auto& typed) -> std::optional<InputMessage> {
        if constexpr (std::is_constructible_v<InputMessage, decltype(typed)>) {
          return InputMessage(typed);
        } else {
          return std::nullopt;
        }
      },
      message);
}

void InputControlEngine::handleInputMessage(const InputMessage& message, const DesktopRect& bounds) {
  // Switching the input source and lifting keys need no trust; typing and pointing do.
  const auto trusted = [this] { return accessibility_->isTrusted(); };
  std::visit(protocol::Overloaded{
                 [this](const control::ToggleIme&) { toggleKoreanEnglishInput(); },
                 [this](const control::ReleaseAllKeys&) { releaseAllKeys(); },
                 [&](const control::Mouse& mouse) { if (trusted()) handleMouse(mouse, bounds); },
                 [&](const control::Scroll& scroll) { if (trusted()) handleScroll(scroll, bounds); },
                 [&](const control::Key& key) { if (trusted()) handleKey(key); },
                 [&](const control::Macro& macro) { if (trusted()) handleMacro(macro); },
                 [&](const control::TextInput& text) { if (trusted()) injectUnicodeText(text.text); },
             },
             message);
}

// The caller must already hold lock_. Flags are recomputed from the held codes, so a flag shared
// by two held keys stays set until both are released.
std::uint64_t InputControlEngine::heldModifierFlagsLocked() const {
  std::uint64_t flags = 0;
  for (const auto code : activeModifierCodes_) flags |= flagsForHeldModifier(code);
  return flags;
}

// A modifier counts when either the message names it or its key is currently held. Takes lock_
// itself, so it must not be called with the lock held.
std::uint64_t InputControlEngine::modifierFlags(const control::Modifiers& modifiers) const {
  std::uint64_t flags = 0;
  if (modifiers.meta) flags |= kCommandFlag;
  if (modifiers.shift) flags |= kShiftFlag;
  if (modifiers.alt) flags |= kOptionFlag;
  if (modifiers.ctrl) flags |= kControlFlag;
  std::lock_guard guard(lock_);
  return flags | heldModifierFlagsLocked();
}

void InputControlEngine::handleKey(const control::Key& key) {
  const auto& code = key.code;
  const control::KeyAction action = key.action;
  if (code == "Lang1" || code == "KanaMode") {
    // The Han/Yeong key switches the input source instead of being typed.
    if (action == control::KeyAction::down || action == control::KeyAction::tap) toggleKoreanEnglishInput();
    // The release is swallowed too, so one press and release switches the source once.
    return;
  }

  std::optional<std::uint16_t> virtualKey;
  if (code) virtualKey = w3cToMacKeyCode(*code);
  if (!virtualKey) {
    // The numeric code is a fallback for a missing or unmapped W3C code. Clamping stops the
    // narrowing cast from wrapping: 65537 becomes 65535, not 1.
    if (key.keyCode) virtualKey = static_cast<std::uint16_t>(std::clamp<std::int64_t>(*key.keyCode, 0, 65535));
  }
  if (!virtualKey) return;

  if (isModifierVirtualKeyCode(*virtualKey)) {
    const bool down = action == control::KeyAction::down;
    std::uint64_t flags = 0;
    {
      std::lock_guard guard(lock_);
      if (down) {
        activeModifierCodes_.insert(*virtualKey);
      } else {
        activeModifierCodes_.erase(*virtualKey);
      }
      // Computed after the set has changed, so a press carries its own flag and a release no
      // longer does, unless another held key supplies it.
      flags = heldModifierFlagsLocked();
    }
    poster_->postModifierKey(*virtualKey, down, flags);
    return;
  }

  postKeyTapOrPress(*virtualKey, action, modifierFlags(key.modifiers), key.repeat);
}

void InputControlEngine::postKeyTapOrPress(std::uint16_t virtualKey, control::KeyAction action, std::uint64_t flags,
                                           bool repeat) {
  if (action == control::KeyAction::down) {
    {
      std::lock_guard guard(lock_);
      // Remembered so that releaseAllKeys can lift the key if its release never arrives. Being a
      // set, it holds a repeating key once.
      pressedKeyCodes_.insert(virtualKey);
    }
    poster_->postKey(virtualKey, true, flags, repeat);
  } else if (action == control::KeyAction::up) {
    {
      std::lock_guard guard(lock_);
      pressedKeyCodes_.erase(virtualKey);
    }
    poster_->postKey(virtualKey, false, flags, false);
  } else {  // a tap, and any action it does not know
    // A tap posts its own release, so it is not recorded as held.
    poster_->postKey(virtualKey, true, flags, repeat);
    poster_->postKey(virtualKey, false, flags, false);
  }
}

void InputControlEngine::releaseAllKeys() {
  std::set<std::uint16_t> pressed;
  std::set<std::uint16_t> modifiers;
  {
    std::lock_guard guard(lock_);
    // Swapping empties both sets in one locked step, so a second call finds nothing to lift and
    // posting happens outside the lock.
    pressed.swap(pressedKeyCodes_);
    modifiers.swap(activeModifierCodes_);
  }
  // The sets are already empty here: without trust, held keys are forgotten and no release is
  // posted.
  if (!accessibility_->isTrusted()) return;
  for (const auto code : pressed) poster_->postKey(code, false, 0, false);
  for (const auto code : modifiers) poster_->postModifierKey(code, false, 0);
}

void InputControlEngine::injectUnicodeText(const std::string& utf8Text) {
  // Text over the byte limit is dropped whole, whereas text within it but over the character limit
  // is cut to its leading characters.
  if (utf8Text.empty() || utf8Text.size() > kTextLimitBytes) return;
  const std::u16string units = leadingCharacters(QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())),
                                                 kTextLimitCharacters);
  std::size_t start = 0;
  while (start < units.size()) {
    // With a chunk size of 4, three letters, an emoji of two units and one more letter split as 3
    // + 3: the first chunk gives up the emoji's leading half. The length > 1 test keeps a chunk
    // from shrinking to nothing, which would loop forever.
    std::size_t length = std::min(kTextChunkUnits, units.size() - start);
    // A chunk never ends between the two halves of a surrogate pair: each half alone
    // would be typed as a broken character.
    if (start + length < units.size() && length > 1 && isHighSurrogate(units[start + length - 1])) --length;
    poster_->postUnicodeText(std::u16string_view(units).substr(start, length));
    start += length;
  }
}

DesktopPoint InputControlEngine::normalizedPoint(double normalizedX, double normalizedY, const DesktopRect& bounds) {
  const double x = std::clamp(normalizedX, 0.0, 1.0);
  const double y = std::clamp(normalizedY, 0.0, 1.0);
  // The span is one less than the size, so 1.0 lands on the last pixel: x = 1920 and width = 1920
  // give 3839, not 3840, which would belong to a display on the right. The span is at least 1,
  // even for empty bounds.
  return {bounds.x + std::max(bounds.width - 1, 1.0) * x, bounds.y + std::max(bounds.height - 1, 1.0) * y};
}

void InputControlEngine::handleMouse(const control::Mouse& mouse, const DesktopRect& bounds) {
  const DesktopPoint point = normalizedPoint(mouse.x, mouse.y, bounds);
  const MouseButton button = buttonOf(mouse.button);
  // A count of 0 becomes 1 and a count of 10 becomes 3.
  const std::int64_t clicks = std::clamp<std::int64_t>(mouse.clicks, 1, 3);
  const std::uint64_t flags = modifierFlags(mouse.modifiers);

  switch (mouse.action) {
    case control::MouseAction::move:
      return poster_->postMouse(MouseEventKind::moved, MouseButton::left, point, std::nullopt, flags);
    case control::MouseAction::drag:
      return poster_->postMouse(MouseEventKind::dragged, button, point, 1, flags);
    case control::MouseAction::down:
      return poster_->postMouse(MouseEventKind::down, button, point, clicks, flags);
    case control::MouseAction::up:
      return poster_->postMouse(MouseEventKind::up, button, point, clicks, flags);
    case control::MouseAction::click:
      // Other buttons get a single click, whatever count was sent.
      if (button != MouseButton::left) {
        poster_->postMouse(MouseEventKind::down, button, point, 1, flags);
        poster_->postMouse(MouseEventKind::up, button, point, 1, flags);
        return;
      }
      // The count rises with each pass, which marks the presses as one multiple click: clicks = 2
      // posts down 1, up 1, down 2, up 2.
      for (std::int64_t pass = 1; pass <= clicks; ++pass) {
        poster_->postMouse(MouseEventKind::down, button, point, pass, flags);
        poster_->postMouse(MouseEventKind::up, button, point, pass, flags);
      }
      return;
    case control::MouseAction::other:
      return;  // an action it does not know moves nothing
  }
}

void InputControlEngine::handleScroll(const control::Scroll& scroll, const DesktopRect& bounds) {
  const DesktopPoint point = normalizedPoint(scroll.x, scroll.y, bounds);
  const std::int32_t dx = scrollDelta(scroll.dx);
  const std::int32_t dy = scrollDelta(scroll.dy);
  // Tested after rounding, so a delta such as 0.4 on both axes posts nothing and is not carried
  // over to the next message.
  if (dx == 0 && dy == 0) return;
  poster_->postScroll(scroll.isPixel ? ScrollUnits::pixel : ScrollUnits::line, dy, dx, point,
                      modifierFlags(scroll.modifiers));
}

void InputControlEngine::handleMacro(const control::Macro& macro) {
  // Held keys would otherwise combine with the chord. They are lifted even when the macro name
  // turns out to be unknown.
  releaseAllKeys();
  const auto chord = linuxMacroChord(macro.name);
  if (!chord) return;
  poster_->postKey(chord->virtualKey, true, chord->flags, false);
  poster_->postKey(chord->virtualKey, false, chord->flags, false);
}

bool InputControlEngine::isKoreanSourceId(const std::string& sourceId) {
  return keyboard::isKoreanSourceId(sourceId);
}

bool InputControlEngine::refreshCachedInputSourceOnMain() {
  // Read before lock_ is taken, so other threads do not wait on the input source service.
  const bool isKorean = isKoreanSourceId(inputSource_->currentSourceId());
  std::lock_guard guard(lock_);
  cachedIsKorean_ = isKorean;
  return isKorean;
}

// Off the main thread this returns the last cached answer, which can lag behind the system until
// the next refresh.
bool InputControlEngine::currentIsKoreanInput() {
  if (onMainThread()) return refreshCachedInputSourceOnMain();
  std::lock_guard guard(lock_);
  return cachedIsKorean_;
}

bool InputControlEngine::onMainThread() const {
  const QCoreApplication* app = QCoreApplication::instance();
  // Without a Qt application there is no main thread to compare with, so the current thread counts
  // as it.
  return app == nullptr || QThread::currentThread() == app->thread();
}

void InputControlEngine::toggleKoreanEnglishInput() {
  // Queued even when already on the main thread, so the caller returns before the source has
  // changed.
  QTimer::singleShot(0, &callbackContext_, [this] { toggleOnMain(); });
}

void InputControlEngine::toggleOnMain() {
  releaseAllKeys();
  // The source is selected directly: a shortcut such as Super+Space means something else (or
  // types a space) on desktops that do not bind it to the input source.
  const bool target = !refreshCachedInputSourceOnMain();
  inputSource_->selectSource(target);
  // Read back rather than assumed, since the selection may not have taken effect.
  const bool isKorean = refreshCachedInputSourceOnMain();
  // Korean was wanted but is still not active: the missing-source callback replaces the usual
  // report. If that callback is unset, the actual source is reported instead.
  if (target && !isKorean && onKoreanSourceMissing_) return onKoreanSourceMissing_();
  reportInputSource(isKorean);
}

void InputControlEngine::reportInputSource(bool isKorean) {
  if (onInputSourceChanged_) onInputSourceChanged_(isKorean);
}

}  // namespace quorvex::host
