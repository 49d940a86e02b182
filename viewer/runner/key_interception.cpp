/*
 * Decides the fate of a key event from the event and the context alone, keeping no state between
 * calls. Events outside the guard's reach pass through untouched; the rest are swallowed, and the
 * local shortcuts are tested before the general forwarding, so a matching chord never reaches it.
 * The small helpers build the decisions and the method calls they carry.
 */
#include "key_interception.hpp"

#include <QVariantMap>

#include "common/keyboard/mac_key_codes.hpp"
#include "viewer/app/channel/desktop_window_channel.hpp"

namespace quorvex::viewer {
namespace {

using namespace keyboard;
using Kind = CapturedKeyEvent::Kind;
using Command = InterceptionDecision::Command;
namespace to_app = desktop_window::to_application;
namespace key = desktop_window::key;

// The modifiers must match exactly, not merely be included: Control+Command+Shift+F is not the
// full-screen chord and is forwarded.
bool exactly(const CapturedKeyEvent& event, std::uint64_t modifiers) {
  return (event.flags & kDeviceIndependentFlagsMask) == modifiers;
}

bool isFreshKeyDown(const CapturedKeyEvent& event) { return event.kind == Kind::KeyDown && !event.isRepeat; }

channel::MethodCall call(const char* method, QVariant arguments = {}) {
  return channel::MethodCall{QString::fromLatin1(method), std::move(arguments)};
}

InterceptionDecision swallowed(std::optional<channel::MethodCall> call = std::nullopt, Command command = Command::None) {
  return InterceptionDecision{true, command, std::move(call)};
}

// A command or call that happens only on a fresh key-down; every other event of the key is
// swallowed silently.
InterceptionDecision onFreshKeyDown(const CapturedKeyEvent& event, std::optional<channel::MethodCall> call,
                                    Command command = Command::None) {
  // Repeats and the release are still swallowed, so holding a chord acts once and its later events
  // do not reach the widgets.
  if (!isFreshKeyDown(event)) return swallowed();
  return swallowed(std::move(call), command);
}

channel::MethodCall nativeKeyEvent(const CapturedKeyEvent& event, bool down, bool repeat) {
  const std::string_view code = macKeyCodeToW3c(event.keyCode);
  return call(to_app::kOnNativeKeyEvent,
              QVariantMap{
                  {key::kAction, QString::fromLatin1(down ? desktop_window::kActionDown : desktop_window::kActionUp)},
                  {key::kCode, QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()))},
                  {key::kKeyCode, static_cast<int>(event.keyCode)},
                  {key::kMeta, (event.flags & kCommandFlag) != 0},
                  {key::kCtrl, (event.flags & kControlFlag) != 0},
                  {key::kAlt, (event.flags & kOptionFlag) != 0},
                  {key::kShift, (event.flags & kShiftFlag) != 0},
                  {key::kRepeat, repeat},
              });
}

}  // namespace

InterceptionDecision interceptKeyEvent(const CapturedKeyEvent& event, const InterceptionContext& context) {
  // A default decision swallows nothing and carries no command or call, so the widgets get the
  // event.
  if (!context.guardEngaged) return {};
  if (event.inOtherWindow) return {};

  if ((exactly(event, kControlFlag | kCommandFlag) && event.keyCode == kVirtualKeyF) ||
      (exactly(event, 0) && event.keyCode == kVirtualKeyF11)) {
    return onFreshKeyDown(event, std::nullopt, Command::ToggleFullScreen);
  }

  // Space with other modifiers, such as Shift+Space, matches none of these and falls through to be
  // forwarded as an ordinary key.
  if (event.keyCode == kVirtualKeySpace) {
    if (exactly(event, kControlFlag)) return onFreshKeyDown(event, call(to_app::kOnLocalImeIntercepted));
    if (exactly(event, kCommandFlag)) {
      return onFreshKeyDown(
          event, call(context.cmdSpaceTogglesKorean ? to_app::kOnLocalImeIntercepted : to_app::kOnTriggerSpotlight));
    }
    if (exactly(event, kControlFlag | kOptionFlag)) return onFreshKeyDown(event, call(to_app::kOnTriggerSpotlight));
  }

  // No modifier test here: this key switches the language whatever else is held.
  if (event.keyCode == kVirtualKeyLang1) return onFreshKeyDown(event, call(to_app::kOnLocalImeIntercepted));

  switch (event.kind) {
    case Kind::ModifierChange:
      // Needs no fresh-press test, since the key capture marks Caps Lock repeats and releases as
      // Other.
      if (event.keyCode == kVirtualKeyCapsLock) return swallowed(call(to_app::kOnLocalImeIntercepted));
      if (isModifierVirtualKeyCode(event.keyCode)) {
        // The direction comes from modifierKeyDown because the flags can still show Shift after
        // one of two held Shifts goes up.
        return swallowed(nativeKeyEvent(event, event.modifierKeyDown, false));
      }
      return swallowed();
    case Kind::KeyDown:
      return swallowed(nativeKeyEvent(event, true, event.isRepeat));
    case Kind::KeyUp:
      return swallowed(nativeKeyEvent(event, false, false));
    case Kind::Other:
      return swallowed();
  }
  // Reached only if kind holds a value outside its enumerators.
  return swallowed();
}

}  // namespace quorvex::viewer
