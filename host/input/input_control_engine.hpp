#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <QObject>
#include <optional>
#include <variant>

#include "common/protocol/messages/control_messages.hpp"

#include "host/capture/host_display_geometry.hpp"
#include "host/input/accessibility_permission.hpp"
#include "host/input/input_event_poster.hpp"
#include "common/keyboard/input_source_service.hpp"

namespace quorvex::host {

// The control messages the input engine acts on.
using InputMessage =
    std::variant<protocol::control::Mouse, protocol::control::Scroll, protocol::control::Key,
                 protocol::control::TextInput, protocol::control::Macro, protocol::control::ToggleIme,
                 protocol::control::ReleaseAllKeys>;

// The message as the input engine's, when it is one of those.
std::optional<InputMessage> inputMessageOf(const protocol::control::HostInbound& message);

// Replays the viewer's keys, text, pointer, scroll and shortcut macros as system input and
// switches the Korean/English input source. Owned by one session and used from the main
// (Qt event-loop) thread; the key sets are guarded because the session's close may come
// from elsewhere.
class InputControlEngine {
 public:
  static constexpr std::size_t kTextLimitBytes = 4096;
  static constexpr std::size_t kTextLimitCharacters = 2048;
  static constexpr std::size_t kTextChunkUnits = 16;

  InputControlEngine(std::unique_ptr<InputEventPoster> poster,
                     std::unique_ptr<keyboard::InputSourceService> inputSource,
                     std::shared_ptr<const AccessibilityPermission> accessibility);
  ~InputControlEngine();
  InputControlEngine(const InputControlEngine&) = delete;
  InputControlEngine& operator=(const InputControlEngine&) = delete;

  // Entry point for the unlocked session's keys, text, pointer, scroll, macros and input-source
  // switches. bounds: the captured display's frame, used to place pointer events.
  void handleInputMessage(const InputMessage& message, const DesktopRect& bounds);

  void handleKey(const protocol::control::Key& key);
  void handleMouse(const protocol::control::Mouse& mouse, const DesktopRect& bounds);
  void handleScroll(const protocol::control::Scroll& scroll, const DesktopRect& bounds);
  void handleMacro(const protocol::control::Macro& macro);
  void injectUnicodeText(const std::string& utf8Text);

  // Lifts every key the viewer holds; key-up events only go out with accessibility trust.
  void releaseAllKeys();

  // Returns at once; the toggle selects the other source on the main thread and ends in
  // onInputSourceChanged, or in onKoreanSourceMissing when Korean was wanted and is not there.
  void toggleKoreanEnglishInput();

  // Main thread only: re-reads the input source and caches whether it is Korean.
  bool refreshCachedInputSourceOnMain();
  // Fresh on the main thread, the cached value elsewhere.
  bool currentIsKoreanInput();

  // Told the Korean state after each input-source change and each toggle (main thread).
  void setOnInputSourceChanged(std::function<void(bool isKorean)> callback);
  // Told instead, after a toggle towards Korean on a host without a Korean source (main thread).
  void setOnKoreanSourceMissing(std::function<void()> callback);

  // Maps a message's normalized x and y (0..1) into bounds, never past its edge.
  static DesktopPoint normalizedPoint(double normalizedX, double normalizedY, const DesktopRect& bounds);

  static bool isKoreanSourceId(const std::string& sourceId);

 private:
  std::uint64_t modifierFlags(const protocol::control::Modifiers& modifiers) const;
  std::uint64_t heldModifierFlagsLocked() const;
  void postKeyTapOrPress(std::uint16_t virtualKey, protocol::control::KeyAction action, std::uint64_t flags, bool repeat);
  void toggleOnMain();
  void reportInputSource(bool isKorean);
  bool onMainThread() const;

  std::unique_ptr<InputEventPoster> poster_;
  std::unique_ptr<keyboard::InputSourceService> inputSource_;
  std::shared_ptr<const AccessibilityPermission> accessibility_;

  mutable std::mutex lock_;
  std::set<std::uint16_t> pressedKeyCodes_;
  std::set<std::uint16_t> activeModifierCodes_;
  bool cachedIsKorean_ = false;

  std::function<void(bool)> onInputSourceChanged_;
  std::function<void()> onKoreanSourceMissing_;
  // Delayed work is bound to this object, so it is dropped when the engine goes away.
  QObject callbackContext_;
};

}  // namespace quorvex::host
