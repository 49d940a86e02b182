#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <QObject>
#include <nlohmann/json.hpp>

#include "host/capture/host_display_geometry.hpp"
#include "host/input/accessibility_permission.hpp"
#include "host/input/input_event_poster.hpp"
#include "common/keyboard/input_source_service.hpp"

namespace quorvex::host {

// Replays the viewer's keys, text, pointer, scroll and shortcut macros as system input and
// switches the Korean/English input source. Owned by one session and used from the main
// (Qt event-loop) thread; the key sets are guarded because the session's close may come
// from elsewhere.
class InputControlEngine {
 public:
  static constexpr std::size_t kTextLimitBytes = 4096;
  static constexpr std::size_t kTextLimitCharacters = 2048;
  static constexpr std::size_t kTextChunkUnits = 16;
  static constexpr int kInputSourceSettleMs = 55;

  InputControlEngine(std::unique_ptr<InputEventPoster> poster,
                     std::unique_ptr<keyboard::InputSourceService> inputSource,
                     std::shared_ptr<const AccessibilityPermission> accessibility);
  ~InputControlEngine();
  InputControlEngine(const InputControlEngine&) = delete;
  InputControlEngine& operator=(const InputControlEngine&) = delete;

  // Entry point for every unlocked control message the session does not handle itself.
  // bounds: the captured display's frame, used to place pointer events.
  void handleControlMessage(const nlohmann::json& message, const DesktopRect& bounds);

  void handleKey(const nlohmann::json& message);
  void handleMouse(const nlohmann::json& message, const DesktopRect& bounds);
  void handleScroll(const nlohmann::json& message, const DesktopRect& bounds);
  void handleMacro(const nlohmann::json& message);
  void injectUnicodeText(const std::string& utf8Text);

  // Lifts every key the viewer holds; key-up events only go out with accessibility trust.
  void releaseAllKeys();

  // Returns at once; the toggle runs on the main thread and ends in onInputSourceChanged.
  void toggleKoreanEnglishInput();

  // Main thread only: re-reads the input source and caches whether it is Korean.
  bool refreshCachedInputSourceOnMain();
  // Fresh on the main thread, the cached value elsewhere.
  bool currentIsKoreanInput();

  // Told the Korean state after each input-source change and each toggle (main thread).
  void setOnInputSourceChanged(std::function<void(bool isKorean)> callback);

  // Maps a message's normalized x and y (0..1, default 0.5) into bounds, never past its edge.
  static DesktopPoint normalizedPoint(const nlohmann::json& message, const DesktopRect& bounds);

  static bool isKoreanSourceId(const std::string& sourceId);

 private:
  std::uint64_t modifierFlags(const nlohmann::json& message) const;
  std::uint64_t heldModifierFlagsLocked() const;
  void postKeyTapOrPress(std::uint16_t virtualKey, const std::string& action, std::uint64_t flags, bool repeat);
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
  // Delayed work is bound to this object, so it is dropped when the engine goes away.
  QObject callbackContext_;
};

}  // namespace quorvex::host
